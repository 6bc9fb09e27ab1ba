#pragma once
// The catalogue of the user's wave files: the folders "MervalundaWaves" (ids 51..150) and
// "MervalundaWaves" + "A".."Z" (ids 2000 + 100 x letter + nn) beside the library hold files named
// any four characters, two digits nn and ".wave" (in any case). The same rule finds the file the
// loader reads for an id, so every listed wave plays.
#include <array>
#include <string>

namespace mv {

// Per number 0..99 of one folder the file it stands for, "" when none. When several files give
// one number, "User" + nn is taken (the name patches store), otherwise the first in name order.
std::array<std::string, 100> ListUserWaveFiles(const std::string& folder);

// The file that wavetable id stands for, as the catalogue lists it; "" when none or no user id.
std::string ListedUserWaveFile(const std::string& moduleFolder, int id);

// The combo text of every user wave: entries each after a carriage return, folders in order (base,
// then A..Z), numbers ascending. "nn Name#id" with a display name from the folder's "User.ini"
// (else "User.txt"), otherwise "UserWave nn#id"; letter folders put their letter before nn.
std::string BuildUserWaveList(const std::string& moduleFolder);

} // namespace mv
