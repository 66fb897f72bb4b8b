/*
 * Sums a process's smaps figures per mapping name and prints two processes side by side to show
 * where resident memory differs. of() reads smaps, and each field line adds to the entry named by
 * the most recent mapping header. print() joins two of those maps, so a name found in only one
 * gets zero for the other.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qm::bench {

// A process's resident memory by what is mapped: each file by its name, the
// rest ("[heap]", "[stack]", unnamed) as it is named in smaps. Rss and Pss in
// KiB, and whether the pages are a file's or anonymous.
class SmapsByMapping {
public:
    // Running totals for one name, built from every mapping that has that name.
    struct Size {
        double rssKiB = 0;
        double pssKiB = 0;
        double anonymousKiB = 0;
    };

    static std::map<std::string, Size> of(pid_t pid)
    {
        std::map<std::string, Size> sizes;
        std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
        std::string line;
        Size* current = nullptr;
        while (std::getline(smaps, line)) {
            std::istringstream fields(line);
            std::string first;
            fields >> first;
            // Header lines start with an address range and no colon; every field line's first
            // token ends in ':'.
            if (first.find('-') != std::string::npos && !first.ends_with(':')) {
                std::string perms, offset, device, inode, path;
                fields >> perms >> offset >> device >> inode;
                std::getline(fields >> std::ws, path);
                const auto slash = path.rfind('/');
                // Just the file name is kept, so the same name in different folders, and each
                // separate mapping of one file, go into a single entry. An empty path becomes
                // "[anonymous]".
                current = &sizes[path.empty() ? "[anonymous]"
                                              : path.substr(slash == std::string::npos ? 0 : slash + 1)];
                continue;
            }
            double kib = 0;
            fields >> kib;
            // Field lines that come before the first header are skipped.
            if (current == nullptr) {
                continue;
            }
            if (first == "Rss:") {
                current->rssKiB += kib;
            } else if (first == "Pss:") {
                current->pssKiB += kib;
            } else if (first == "Anonymous:") {
                current->anonymousKiB += kib;
            }
        }
        return sizes;
    }

    // The mappings where `ours` holds most more than `bare`, largest first,
    // with each one's sizes side by side, and the sum of all of them.
    static void print(const std::map<std::string, Size>& ours, const std::map<std::string, Size>& bare,
                      std::size_t rows)
    {
        struct Row {
            std::string name;
            Size ours;
            Size bare;
        };
        std::vector<Row> table;
        for (const auto& [name, size] : ours) {
            const auto found = bare.find(name);
            table.push_back({name, size, found == bare.end() ? Size{} : found->second});
        }
        for (const auto& [name, size] : bare) {
            if (!ours.contains(name)) {
                table.push_back({name, Size{}, size});
            }
        }
        // Rows are ranked by how much more Rss `ours` has: libfoo at 500 against 200 (300) goes
        // above one at 150 against 50 (100); rows where bare is larger end up last.
        std::sort(table.begin(), table.end(), [](const Row& a, const Row& b) {
            return a.ours.rssKiB - a.bare.rssKiB > b.ours.rssKiB - b.bare.rssKiB;
        });
        std::printf("  %-40s %28s %28s\n", "mapping (KiB)", "quillmarker Rss/Pss/anon",
                    "bare Qt 6 Rss/Pss/anon");
        // The totals cover every row, including those past `rows` that are never printed.
        Size oursTotal, bareTotal;
        for (const Row& row : table) {
            oursTotal.rssKiB += row.ours.rssKiB;
            oursTotal.pssKiB += row.ours.pssKiB;
            oursTotal.anonymousKiB += row.ours.anonymousKiB;
            bareTotal.rssKiB += row.bare.rssKiB;
            bareTotal.pssKiB += row.bare.pssKiB;
            bareTotal.anonymousKiB += row.bare.anonymousKiB;
        }
        const auto line = [](const std::string& name, const Size& a, const Size& b) {
            // Names longer than 40 characters are cut off so the columns stay aligned.
            std::printf("  %-40.40s %9.0f %9.0f %8.0f %9.0f %9.0f %8.0f\n", name.c_str(), a.rssKiB, a.pssKiB,
                        a.anonymousKiB, b.rssKiB, b.pssKiB, b.anonymousKiB);
        };
        for (std::size_t i = 0; i < table.size() && i < rows; ++i) {
            line(table[i].name, table[i].ours, table[i].bare);
        }
        line("(all mappings)", oursTotal, bareTotal);
    }
};

}  // namespace qm::bench
