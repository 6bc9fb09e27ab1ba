// vsthost --validate: runs the check battery on a plug-in, each check in a child process of its own
// (this program again, with --validate-child), so a crash or a hang fails that check and the battery
// goes on. One line per check, then "N passed, N failed, N skipped"; the exit status is 0 only when
// nothing failed.
#pragma once

namespace vsthost::validate {

// Whether the command line asks for the battery (or is one of its children).
bool isValidateCommand(int argc, char** argv);
int runValidateCommand(int argc, char** argv);

} // namespace vsthost::validate
