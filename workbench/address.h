#pragma once

// Names of stores: paths of files, and addresses of servers as libpq has them.

#include <algorithm>
#include <string>
#include <string_view>

namespace mervane {

inline bool isServerAddress(std::string_view name) {
    return name.starts_with("postgresql://") || name.starts_with("postgres://");
}

// A name that may be shown or logged: of "postgresql://user:secret@host/name?password=secret" what
// is left without the secrets.
inline std::string withoutPassword(std::string name) {
    if (!isServerAddress(name))
        return name;
    const std::size_t begin = name.find("://") + 3;
    const std::size_t end = std::min(name.find_first_of("/?", begin), name.size());
    const std::size_t at = name.rfind('@', end);
    if (at != std::string::npos && at >= begin)
        if (const std::size_t colon = name.find(':', begin); colon < at)
            name.erase(colon, at - colon);
    for (const std::string_view secret : {"password=", "sslpassword="})
        for (std::size_t found = begin; (found = name.find(secret, found)) != std::string::npos;) {
            if (name[found - 1] != '?' && name[found - 1] != '&') {
                ++found;
                continue;
            }
            const std::size_t stop = name.find('&', found);
            name.erase(found, stop == std::string::npos ? stop : stop + 1 - found);
        }
    while (name.back() == '&' || name.back() == '?')
        name.pop_back();
    return name;
}

}  // namespace mervane
