#pragma once

#include <QString>

class HostError;

// The user's words for a failed host call, in the language of the moment: the helper missing
// or failing, no core in the build, no pkexec, the core gone right after start, a kill switch
// that could not be raised. Any other failure shows the host's own message, else its code.
QString hostErrorText(const HostError& failure);

// What a failed connect says: as hostErrorText, except that a build without a host layer says
// so plainly.
QString connectFailureText(const HostError& failure);
