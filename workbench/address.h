#pragma once

// Names of stores: paths of files, and addresses of servers as libpq has them.

#include <algorithm>
#include <string>
#include <string_view>

namespace mervane {

inline bool isServerAddress(std::string_view name) {
    return name.starts_with("postgresql://") || name.starts_with("postgres://");
}

// Whether the address has a ':' without a port, and its '@' comes too late: libpq would take what
// was meant to be a password for a port and a database.
inline bool isCutPassword(std::string_view name) {
    const std::size_t begin = name.find("://") + 3;
    const std::size_t end = std::min(name.find_first_of("/?", begin), name.size());
    const std::string_view host = name.substr(begin, end - begin);
    if (host.find('@') != std::string_view::npos || host.starts_with('[') ||
        name.find('@', end) == std::string_view::npos)
        return false;
    const std::size_t colon = host.find(':');
    if (colon == std::string_view::npos)
        return false;
    // No port, or an '@' in the name of the database or before the first value of a parameter.
    const std::size_t query = std::min(name.find('?', end), name.size());
    return host.find_first_not_of("0123456789,:.", colon) != std::string_view::npos ||
           name.find('@', end) < std::min(name.find('=', query), name.size());
}

// A name that may be shown or logged: of "postgresql://user:secret@host/name?password=secret" what
// is left without the secrets.
inline std::string withoutPassword(std::string name) {
    if (!isServerAddress(name))
        return name;
    const std::size_t begin = name.find("://") + 3;
    const std::size_t colon = name.find(':', begin);
    std::size_t end = std::min(name.find_first_of("/?", begin), name.size());
    // A password with a '/' or '?' that isn't written as %2F or %3F goes on after it.
    if (isCutPassword(name))
        end = name.size();
    const std::size_t at = name.rfind('@', end);
    if (at != std::string::npos && at >= begin && colon < at)
        name.erase(colon, at - colon);
    for (std::size_t found = std::min(name.find('?', begin), name.size()); found < name.size();) {
        const std::size_t stop = std::min(name.find('&', found + 1), name.size());
        const std::string_view part = std::string_view(name).substr(found + 1, stop - found - 1);
        // libpq takes the names of parameters with %XX in them, too.
        if (part.starts_with("password=") || part.starts_with("sslpassword=") ||
            part.substr(0, part.find('=')).find('%') != std::string_view::npos)
            name.erase(found + 1, std::min(stop + 1, name.size()) - found - 1);
        else
            found = stop;
    }
    while (name.back() == '&' || name.back() == '?')
        name.pop_back();
    return name;
}

}  // namespace mervane
