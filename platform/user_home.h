// The current user's home directory as the password database records it
// (not the "HOME" variable). Safe from any thread.
#pragma once

#include <string>

namespace platform {

// Empty when the database has no entry (or no directory) for the user.
std::string UserHomeDirectory();

}  // namespace platform
