#include "plugins/tsarc/patterns.h"

#include <fnmatch.h>

namespace tsarc {

CPatternSet::CPatternSet(std::vector<std::string> patterns)
    : m_arrPatterns(std::move(patterns))
{
    // "*.*" is what the templates pass for "everything": on Windows it matches names
    // without a dot as well, so it must here too.
    m_bAll = m_arrPatterns.empty();
    for (const std::string& pattern : m_arrPatterns)
        if (pattern == "*.*" || pattern == "*")
            m_bAll = true;
}

bool CPatternSet::Matches(const std::string& path) const
{
    for (const std::string& pattern : m_arrPatterns)
        if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0)
            return true;
    return false;
}

bool CPatternSet::Selects(std::string_view path) const
{
    if (m_bAll)
        return true;
    std::string prefix;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        prefix.assign(path.substr(0, slash));
        if (Matches(prefix))
            return true;
        if (slash == std::string_view::npos)
            return false;
        start = slash + 1;
    }
}

} // namespace tsarc
