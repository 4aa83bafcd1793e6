/*
 * Finds a path's bare name by two searches from its end.
 */
#include "core/base_file_name.h"

#include <algorithm>

namespace brindle {

QString BaseFileName(const QString& path) {
    const qsizetype nameStart = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    const qsizetype dot = path.lastIndexOf(u'.');
    // No dot gives -1, below any nameStart.
    if (dot <= nameStart) return path;
    return path.sliced(nameStart, dot - nameStart);
}

}  // namespace brindle
