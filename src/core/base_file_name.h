#pragma once

#include <QString>

namespace brindle {

// The file name of a path without its folder and last extension: "/home/x/My CDs.txt" gives
// "My CDs". Both '/' and '\' end a folder. When the name has no dot, or begins with its last
// dot (".profile"), the whole path is returned unchanged: "C:\my.dir\cds" gives itself.
QString BaseFileName(const QString& path);

}  // namespace brindle
