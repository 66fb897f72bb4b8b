/*
 * Turns captured screen text into knowledge-graph nodes and edges. ingestCapturedText and the two
 * push methods all queue their work on one serial queue, so every write runs off the caller's
 * thread in the order it was queued. A pass first picks a project: a real folder named in the text
 * of a folder-showing application, or else the domain. It then saves people from email addresses,
 * decisions, tool keywords, and topics from wiki links and hashtags, and links each to the project
 * when there is one. The shared patterns are compiled once per process; the folder pattern is
 * compiled once per engine, when it is first needed.
 */
#include "knowledge/KnowledgeGraphEngine.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/Regex.h"
#include "base/Text.h"
#include "base/Uuid.h"
#include "platform/runtime/Clock.h"
#include "store/DatabaseManager.h"

namespace qm {

namespace {

constexpr const char* kGraphQueueLabel = "com.quillmarker.knowledgeGraphQueue";

// Taken whole (group 0); the final label must be 2 to 64 letters.
constexpr const char* kEmailPattern = R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64})";
// The class holds a real line feed: a decision ends at ".", "!", "?" or a line break.
constexpr const char* kDecisionPattern =
    "(?i)\\b(?:decided to|decision:|resolved to|choose to|decided on)\\s+([^.!?\n]{5,100})";
// Group 1 is the text between the double brackets; it cannot hold "]".
constexpr const char* kWikiLinkPattern = R"(\[\[([^\]]+)\]\])";
// A letter and then 2 to 30 more characters, so tags run from 3 to 31 characters: "#ab" is
// skipped.
constexpr const char* kHashtagPattern = R"(#([a-zA-Z][a-zA-Z0-9_-]{2,30}))";

// Matched anywhere in the lower-cased text, so "pip" is found in "pipeline".
constexpr std::array<const char*, 14> kToolKeywords = {
    "npm", "git",  "docker",    "cargo",   "python",    "pip",      "brew",
    "pod", "yarn", "terraform", "kubectl", "redis-cli", "postgres", "sqlite"};

// Applications whose window titles show a working folder.
constexpr std::array<const char*, 3> kFolderApplications = {"terminal", "iterm", "vscode"};

// ASCII punctuation escaped; everything else stands for itself in the pattern.
std::string regexLiteral(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes at 0x80 and above, which only appear inside UTF-8 sequences, are left alone;
        // "/home/me" becomes "\/home\/me".
        if (byte < 0x80 && !std::isalnum(byte)) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::string projectFolderPatternFor(std::string homesFolder)
{
    // Trailing slashes are dropped, so "/Users/" and "/Users" give the same pattern. A match needs
    // at least two more components: "/Users/ann/code" matches, but "/Users/ann" alone does not.
    while (!homesFolder.empty() && homesFolder.back() == '/') {
        homesFolder.pop_back();
    }
    return "(" + regexLiteral(homesFolder) + "/[a-zA-Z0-9_.-]+/[a-zA-Z0-9_/.-]+)";
}

// As a file path's last component: trailing slashes do not count; "/" stays "/".
std::string folderName(std::string path)
{
    // "/a/b//" becomes "/a/b" and yields "b"; "///" shrinks to "/" and is returned whole;
    // "domain_x_com" has no slash and comes back unchanged.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") {
        return path;
    }
    return path.substr(slash + 1);
}

std::string withCharacterReplaced(std::string text, char from, char to)
{
    for (char& c : text) {
        if (c == from) {
            c = to;
        }
    }
    return text;
}

// Capture group `group` of every match, as text.
std::vector<std::string> groupsOf(const std::optional<Regex>& regex, const std::string& text,
                                  std::size_t group)
{
    std::vector<std::string> found;
    if (!regex) {
        return found;
    }
    // A match is skipped when its group took no part, or when its range does not slice out as
    // UTF-8.
    for (const auto& match : regex->allMatches(text)) {
        const auto range = match.group(group);
        if (!range) {
            continue;
        }
        if (const auto slice = text::utf8Slice(text, *range)) {
            found.emplace_back(*slice);
        }
    }
    return found;
}

// Compiled once and shared: a Regex may be used from several threads at once.
struct EntityPatterns {
    std::optional<Regex> email = Regex::compile(kEmailPattern);
    std::optional<Regex> decision = Regex::compile(kDecisionPattern);
    std::optional<Regex> wikiLink = Regex::compile(kWikiLinkPattern);
    std::optional<Regex> hashtag = Regex::compile(kHashtagPattern);
};

const EntityPatterns& entityPatterns()
{
    // A function-local static is initialised once, even under concurrent first calls. A pattern
    // that fails to compile stays empty, and its extractor then finds nothing.
    static const EntityPatterns compiled;
    return compiled;
}

}  // namespace

KnowledgeGraphEngine::KnowledgeGraphEngine(DatabaseManager& database, const Clock& clock,
                                           std::string homesFolder)
    : database_(database), clock_(clock),
      projectFolderPatternText_(projectFolderPatternFor(std::move(homesFolder))), queue_(kGraphQueueLabel)
{
}

void KnowledgeGraphEngine::ingestCapturedText(const std::string& text, const std::string& appBundleId,
                                              const std::optional<std::string>& domain)
{
    // Whitespace-only text is dropped before anything is queued.
    if (text::trimmed(text).empty()) {
        return;
    }
    // Arguments are copied into the task, because it runs after the caller's references may be
    // gone.
    queue_.async([this, text, appBundleId, domain] { runPass(text, appBundleId, domain); });
}

void KnowledgeGraphEngine::pushProgrammaticNode(const EntityNode& node, WriteCompletion completion)
{
    queue_.async([this, node, completion = std::move(completion)] {
        // The node keeps its own creation and update times. The completion runs on the queue's
        // thread.
        const bool stored = database_.saveNode(node.id(), std::string(rawValue(node.type())), node.name(),
                                               node.properties(), node.createdAt(), node.updatedAt());
        if (completion) {
            completion(stored);
        }
    });
}

void KnowledgeGraphEngine::pushProgrammaticEdge(const RelationshipEdge& edge, WriteCompletion completion)
{
    queue_.async([this, edge, completion = std::move(completion)] {
        const bool stored = database_.saveEdge(edge.id(), edge.source(), edge.target(), edge.relationship(),
                                               edge.properties(), edge.createdAt());
        if (completion) {
            completion(stored);
        }
    });
}

// Each write finishes before the next starts, so an edge's end nodes are
// stored before the edge. A failed write is logged by the database and the
// pass goes on.
void KnowledgeGraphEngine::runPass(const std::string& text, const std::string& app,
                                   const std::optional<std::string>& domain)
{
    const double now = clock_.now();
    // Each edge below uses the project's id as it is: a path, or the domain id.
    const auto project = detectProjectFolder(app, domain, text);
    if (project) {
        // "/Users/ann/code/app" gives the node id "/Users/ann/code/app" with the name "app"; a
        // domain id has no slash, so it becomes its own name.
        saveNode(*project, EntityType::project, folderName(*project), {{"path", *project}}, now);
    }

    for (const auto& address : extractEmails(text)) {
        saveNode(address, EntityType::person, address.substr(0, address.find('@')), {{"email", address}},
                 now);
        if (project) {
            saveEdge(address + "_" + *project + "_works_on", address, *project, "works_on", now);
        }
    }
    for (const auto& decision : extractDecisions(text)) {
        // A fresh random id on every pass, so the same sentence seen twice makes two decision
        // nodes.
        const std::string id = "decision_" + Uuid::random().string().substr(0, 8);
        saveNode(id, EntityType::decision, decision, {}, now);
        if (project) {
            saveEdge(id + "_" + *project + "_related_to", id, *project, "related_to", now);
        }
    }
    for (const auto& tool : extractTools(text)) {
        // The keyword is the id, so every mention of a tool shares one node; its edge runs from
        // the project to the tool.
        saveNode(tool, EntityType::tool, tool, {}, now);
        if (project) {
            saveEdge(*project + "_" + tool + "_uses", *project, tool, "uses", now);
        }
    }
    for (const auto& topic : extractTopics(text)) {
        // "[[Release Plan]]" gives "topic_release_plan" and keeps the name "Release Plan";
        // "#build" and "[[build]]" share "topic_build". Only spaces are replaced.
        const std::string id = "topic_" + withCharacterReplaced(text::lowercased(topic), ' ', '_');
        saveNode(id, EntityType::topic, topic, {}, now);
        if (project) {
            saveEdge(id + "_" + *project + "_related_to", id, *project, "related_to", now);
        }
    }
}

std::optional<std::string> KnowledgeGraphEngine::detectProjectFolder(const std::string& app,
                                                                     const std::optional<std::string>& domain,
                                                                     const std::string& text) const
{
    bool showsFolder = false;
    for (const char* name : kFolderApplications) {
        // A case-sensitive substring test on the application id.
        showsFolder = showsFolder || app.find(name) != std::string::npos;
    }
    if (showsFolder) {
        // Compiled on the first title that could name a folder: the regex
        // engine and its data stay unloaded until some capture needs them.
        std::call_once(projectFolderPatternCompiled_,
                       [this] { projectFolderPattern_ = Regex::compile(projectFolderPatternText_); });
        if (projectFolderPattern_) {
            // Only the first match is tried: if it is not an existing directory, later matches are
            // not looked at.
            if (const auto match = projectFolderPattern_->firstMatch(text)) {
                if (const auto path = text::utf8Slice(text, match->range())) {
                    std::error_code error;
                    // The error_code overload does not throw; a missing or unreadable path simply
                    // counts as not a directory.
                    if (std::filesystem::is_directory(std::filesystem::path(*path), error)) {
                        return std::string(*path);
                    }
                }
            }
        }
    }
    // Also the answer for a folder-showing application whose text named no existing folder.
    if (domain && !domain->empty()) {
        return "domain_" + withCharacterReplaced(*domain, '.', '_');
    }
    return std::nullopt;
}

std::vector<std::string> KnowledgeGraphEngine::extractEmails(const std::string& text)
{
    std::vector<std::string> addresses;
    for (const auto& address : groupsOf(entityPatterns().email, text, 0)) {
        // Lower-cased so that node ids do not depend on how the address was typed.
        addresses.push_back(text::lowercased(address));
    }
    return addresses;
}

std::vector<std::string> KnowledgeGraphEngine::extractDecisions(const std::string& text)
{
    std::vector<std::string> decisions;
    for (const auto& decision : groupsOf(entityPatterns().decision, text, 1)) {
        // Trimming can leave a capture shorter than the pattern's five characters.
        decisions.push_back(text::trimmed(decision));
    }
    return decisions;
}

std::vector<std::string> KnowledgeGraphEngine::extractTools(const std::string& text)
{
    const std::string lowered = text::lowercased(text);
    std::vector<std::string> tools;
    for (const char* keyword : kToolKeywords) {
        // A substring test, so "git" is found in "github" as well. Each keyword is reported at
        // most once, in list order.
        if (lowered.find(keyword) != std::string::npos) {
            tools.emplace_back(keyword);
        }
    }
    return tools;
}

std::vector<std::string> KnowledgeGraphEngine::extractTopics(const std::string& text)
{
    std::vector<std::string> topics;
    // Wiki links first, then hashtags; a topic found both ways, or twice, is saved once for each
    // finding.
    for (const auto& link : groupsOf(entityPatterns().wikiLink, text, 1)) {
        topics.push_back(text::trimmed(link));
    }
    for (const auto& tag : groupsOf(entityPatterns().hashtag, text, 1)) {
        topics.push_back(tag);
    }
    return topics;
}

bool KnowledgeGraphEngine::saveNode(const std::string& id, EntityType type, const std::string& name,
                                    const EntityNode::Properties& properties, double now)
{
    // The one time `now` serves as both the creation and the update time.
    return database_.saveNode(id, std::string(rawValue(type)), name, properties, now, now);
}

bool KnowledgeGraphEngine::saveEdge(const std::string& id, const std::string& source,
                                    const std::string& target, const std::string& relationship, double now)
{
    // Pass edges carry no properties.
    return database_.saveEdge(id, source, target, relationship, {}, now);
}

}  // namespace qm
