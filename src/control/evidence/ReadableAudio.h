#pragma once

#include <QString>
#include <optional>

// The one rule for which recording files the program reads audio from, for every path that does
// (the web page's audio and clips, the clip command, the clip window): a file the log names is
// read only when, once every link is resolved, it is a regular file under the recordings folder
// as it is now. A link to a file elsewhere, a file under a recordings folder the settings no
// longer name, and a file that is gone are all refused alike.

// The resolved path to read Path's audio from; none when the rule refuses it. Reading from the
// resolved path keeps a link swapped afterwards from leading elsewhere. Any thread.
std::optional<QString> ReadableAudio(const QString& Path, const QString& RootFolder);
