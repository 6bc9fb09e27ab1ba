#pragma once
// Where a song's files are: its device list and the track file of each section, by the rules the
// player loads them with, and the whole set a song reads (what a project copied elsewhere needs).
#include <string>
#include <vector>

namespace dv {

// "Song" and "Options" hold the song's own values; every other section is a track.
bool IsSongSection(const std::string& name);
// The device list beside a song: "<song>.Ini", else "SekvoLab.Ini" in its folder (songFolder ends in
// a separator). The name is given even when no such file exists.
std::string DeviceListOf(const std::string& songFile, const std::string& songFolder);
// The track file of a section: its File= value (relative to the song's tracks folder unless it
// names a folder of its own), or "<section>.Inc" in that folder without one.
std::string TrackFileOf(const std::string& stored, const std::string& trackFolder,
                        const std::string& section);
// The files a song reads that exist: the song, its device list and its tracks' files. Empty when
// the song cannot be read.
std::vector<std::string> SongFiles(const std::string& songFile);

} // namespace dv
