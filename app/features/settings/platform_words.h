#pragma once

#include <QString>

// The few texts of the settings and FAQ screens that name the operating system: macOS keeps
// its own words (the password dialog of macOS, "Mac"), Linux gets its equivalents (polkit's
// administrator prompt, "Linux"). One place, so that a shared table of platform words can take
// them over.
namespace PlatformWords {
enum class Os { macos, linux };

// The system this build runs on.
Os current();

// The message of the "remove the system helper?" confirmation.
QString removeHelperMessage(Os os = current());
// The answer of the FAQ's routing question.
QString routingAnswer(Os os = current());
}  // namespace PlatformWords
