#pragma once
// The host's log of plug-in failures on the render path. The render path only records the failure
// (RealTimePath::RecordException) and stops; the command thread writes the entry to "Dolvane.log"
// and shows the error.
#include "host/audio/CommandMailbox.h"

#include <string>

namespace dv {

// The entry: the time, ": ", the plug-in's file and "[slot]", then where, ": ", the message and
// " [class @ address]", each line ended by CR LF, and an empty line.
std::string FormatExceptionLogEntry(const std::string& time, const std::string& pluginFile,
                                    const HostCommand& failure);
// Appends the entry to "Dolvane.log" in folder (false when it cannot be written) and gives the text
// the error box shows: where, ": ", the message.
bool WriteExceptionLog(const std::string& folder, const std::string& pluginFile, const HostCommand& failure,
                       std::string& shown);
// The local date and time as the log writes it: "YYYY-MM-DD HH:MM:SS".
std::string LogTimeNow();

} // namespace dv
