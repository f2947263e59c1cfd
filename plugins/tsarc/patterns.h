#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tsarc {

// The PATTERN arguments of a command.
class CPatternSet
{
public:
    explicit CPatternSet(std::vector<std::string> patterns);

    bool SelectsAll() const { return m_bAll; }
    // `path` is a normalized relative path. Selected when the path, or the path of one of
    // its parent folders, matches a pattern: a pattern naming a folder takes all of it.
    bool Selects(std::string_view path) const;

private:
    bool Matches(const std::string& path) const;

    std::vector<std::string> m_arrPatterns;
    bool m_bAll = false;
};

} // namespace tsarc
