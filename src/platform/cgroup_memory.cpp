/*
 * Turns the texts of Linux's cgroup and proc files into memory figures, without reading any file
 * itself. controller_membership finds the process's cgroup path in /proc/self/cgroup, and
 * find_mount locates that hierarchy in mountinfo. level_directories then lists the folders from
 * the cgroup up to the mount point; controller_levels chains these three steps. Each level's
 * limit, usage and stat texts become a LevelUse, whose headroom apply_levels uses to lower the
 * meminfo figures. UINT64_MAX means no limit throughout.
 */
#include "platform/cgroup_memory.h"

namespace korvanex::platform::cgroup {

namespace {

constexpr std::uint64_t kNoLimit = UINT64_MAX;

// Splits `text` at `separator`; the last piece may be empty.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // Example: "a,,b," gives "a", "", "b", ""; empty text gives one empty piece.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool has_item(std::string_view list, std::string_view item) {
    for (const std::string_view piece : split(list, ',')) {
        if (piece == item) return true;
    }
    return false;
}

// Leading decimal digits of `text` after optional blanks; false when there
// are none or the value does not fit in 64 bits.
bool leading_number(std::string_view text, std::uint64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // value * 10 + digit fits only while value <= (UINT64_MAX - digit) / 10, so overflow is
        // caught before it happens.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

// Later matching lines overwrite earlier ones, and a v1 match wins over the unified line. Example:
// "4:memory:/user.slice" and "0::/user.slice/a" give V1 with "/user.slice".
Membership controller_membership(std::string_view proc_self_cgroup, std::string_view controller) {
    Membership v1;
    Membership v2;
    for (const std::string_view line : split(proc_self_cgroup, '\n')) {
        // hierarchy-id:controller-list:path (the path may itself hold colons)
        const std::size_t first = line.find(':');
        // Lines without two colons, such as the empty piece after a final newline, are skipped.
        if (first == std::string_view::npos) continue;
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/') continue;
        if (id == "0" && controllers.empty()) {
            v2 = Membership{Version::V2, std::string(path)};
        } else if (has_item(controllers, controller)) {
            v1 = Membership{Version::V1, std::string(path)};
        }
    }
    return v1.version != Version::None ? v1 : v2;
}

Membership memory_membership(std::string_view proc_self_cgroup) {
    return controller_membership(proc_self_cgroup, "memory");
}

Mount find_mount(std::string_view mountinfo, Version version, std::string_view controller) {
    for (const std::string_view line : split(mountinfo, '\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const std::vector<std::string_view> fields = split(line, ' ');
        std::size_t dash = 0;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        // At least five fields must come before the dash, so that root (field 3) and mount point
        // (field 4) exist, and type and source must follow it. The v1 case also needs the super
        // options, where it looks for the controller. The first matching line wins.
        if (dash < 5 || dash + 3 > fields.size()) continue;
        const std::string_view type = fields[dash + 1];
        const bool wanted = version == Version::V2 ? type == "cgroup2"
                                                   : version == Version::V1 && type == "cgroup" &&
                                                         dash + 3 < fields.size() && has_item(fields[dash + 3], controller);
        if (wanted) return Mount{std::string(fields[4]), std::string(fields[3])};
    }
    return Mount{};
}

// Example: mount point /sys/fs/cgroup with root "/" and path "/a/b" gives /sys/fs/cgroup/a/b,
// /sys/fs/cgroup/a and /sys/fs/cgroup. With root "/a", the path "/ab" fails the slash test and
// gives nothing.
std::vector<std::string> level_directories(const Mount& mount, const std::string& cgroup_path) {
    std::vector<std::string> levels;
    if (mount.mount_point.empty() || mount.root.empty()) return levels;
    // The part of the path below the mount's root.
    std::string below;
    if (mount.root == "/") {
        below = cgroup_path == "/" ? "" : cgroup_path;
    } else if (cgroup_path == mount.root) {
        below = "";
    } else if (cgroup_path.size() > mount.root.size() && cgroup_path.compare(0, mount.root.size(), mount.root) == 0 &&
               cgroup_path[mount.root.size()] == '/') {
        below = cgroup_path.substr(mount.root.size());
    } else {
        return levels;
    }
    while (!below.empty() && below.back() == '/') below.pop_back();
    // Trailing slashes were trimmed, and below starts with a slash as membership paths do, so each
    // rfind finds a separator. The last step erases from 0 and leaves the mount point itself as
    // the final level.
    while (true) {
        levels.push_back(mount.mount_point + below);
        if (below.empty()) return levels;
        below.erase(below.rfind('/'));
    }
}

Levels controller_levels(std::string_view proc_self_cgroup, std::string_view mountinfo, std::string_view controller) {
    Levels levels;
    const Membership member = controller_membership(proc_self_cgroup, controller);
    if (member.version == Version::None) return levels;
    levels.version = member.version;
    levels.folders = level_directories(find_mount(mountinfo, member.version, controller), member.path);
    return levels;
}

// Any version other than V1 gets the v2 names.
FileNames file_names(Version version) {
    if (version == Version::V1) {
        return FileNames{"memory.limit_in_bytes", "memory.usage_in_bytes", "memory.stat", "total_inactive_file"};
    }
    return FileNames{"memory.max", "memory.current", "memory.stat", "inactive_file"};
}

// Example: "max" has no leading digit and gives UINT64_MAX; "1048576" followed by a newline gives
// 1048576.
std::uint64_t parse_limit(std::string_view text) {
    std::uint64_t value = 0;
    return leading_number(text, value) ? value : kNoLimit;
}

std::uint64_t parse_bytes(std::string_view text) {
    std::uint64_t value = 0;
    return leading_number(text, value) ? value : 0;
}

std::uint64_t stat_field(std::string_view text, std::string_view name) {
    for (const std::string_view line : split(text, '\n')) {
        // The blank after the name keeps "file" from matching "file_mapped". Example: "MemTotal:
        // 16318480 kB" with name "MemTotal:" gives 16318480, since the number ends at the blank
        // before kB.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ' ') {
            return parse_bytes(line.substr(name.size() + 1));
        }
    }
    return 0;
}

Figures meminfo_figures(std::string_view meminfo) {
    Figures figures;
    figures.total_bytes = stat_field(meminfo, "MemTotal:") * kMeminfoUnitBytes;
    figures.available_bytes = stat_field(meminfo, "MemAvailable:") * kMeminfoUnitBytes;
    return figures;
}

// Example: limit 1000, usage 700 and inactive_file 200 mean 500 bytes held and 500 of headroom.
// Usage below inactive_file counts as 0 held, and anything held beyond the limit gives 0.
std::uint64_t headroom(const LevelUse& level) {
    if (level.limit == kNoLimit) return kNoLimit;
    const std::uint64_t held = level.usage > level.inactive_file ? level.usage - level.inactive_file : 0;
    return level.limit > held ? level.limit - held : 0;
}

std::uint64_t smallest_headroom(const std::vector<LevelUse>& levels) {
    std::uint64_t smallest = kNoLimit;
    for (const LevelUse& level : levels) {
        const std::uint64_t room = headroom(level);
        if (room < smallest) smallest = room;
    }
    return smallest;
}

Figures apply_limit(Figures figures, std::uint64_t limit, std::uint64_t usage, std::uint64_t inactive_file) {
    if (limit == kNoLimit) return figures;
    if (figures.total_bytes != 0 && limit < figures.total_bytes) figures.total_bytes = limit;
    if (figures.available_bytes != 0) {
        std::uint64_t room = headroom(LevelUse{limit, usage, inactive_file});
        if (room == 0) room = 1;
        if (room < figures.available_bytes) figures.available_bytes = room;
    }
    return figures;
}

Figures apply_levels(Figures figures, const std::vector<LevelUse>& levels) {
    // Each step only lowers a figure, so the result is the smallest over all levels, whatever
    // their order.
    for (const LevelUse& level : levels) figures = apply_limit(figures, level.limit, level.usage, level.inactive_file);
    return figures;
}

}  // namespace korvanex::platform::cgroup
