/*
 * Picker-driven target that posts a captured line to the Slack conversation whose id the chosen
 * option carries. pickerOptions loads channels and people once, concurrently, into a mutex-guarded
 * cache and then ranks from it. filteredOptions ranks the cached lists against typed text.
 * resetCache drops the cache only once it is older than kCacheLifetime. A load failure becomes a
 * single error row, which send refuses just like having no selection.
 */
#include "targets/SlackTarget.h"

#include <chrono>
#include <exception>
#include <future>

#include <fmt/format.h>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/ThreadName.h"
#include "records/CaptureAnnouncer.h"
#include "targets/SlackError.h"
#include "targets/SlackOptionRanking.h"

namespace qm {

namespace {

// Marks the error row so send can refuse it.
constexpr const char* kErrorOptionId = "error";
// Warning sign, variation selector 16, space.
constexpr const char* kErrorOptionPrefix = "\u26A0\uFE0F ";
// How often a load waiting for the people's list looks at its own cancellation.
constexpr auto kCancellationPoll = std::chrono::milliseconds(20);

}  // namespace

SlackTarget::SlackTarget(HttpClient& http, std::string apiHost, SecretLoader loadSecret, const Clock& clock,
                         CaptureAnnouncer& landing)
    : PickerFilteringTarget(kCommandName, /*needsPicker=*/true), api_(http, std::move(apiHost)),
      loadSecret_(std::move(loadSecret)), clock_(clock), landing_(landing)
{
}

std::string SlackTarget::slackToken() const
{
    // A missing loader, no secret, bytes that are not UTF-8 and a token of only spaces all end as
    // notConnected.
    const auto bytes = loadSecret_ ? loadSecret_(kTokenService, kTokenKey) : std::nullopt;
    std::string token = bytes && text::isValidUtf8(*bytes) ? text::trimmed(*bytes) : std::string();
    if (token.empty()) {
        throw SlackError(SlackError::Code::notConnected, kNotConnectedDescription);
    }
    return token;
}

void SlackTarget::resetCache()
{
    std::lock_guard lock(cacheMutex_);
    // A cache with no loadedAt, such as injected data, is always cleared.
    if (cache_.loadedAt && clock_.now() - *cache_.loadedAt < kCacheLifetime) {
        return;
    }
    cache_ = Cache{};
}

SlackTarget::Cache SlackTarget::snapshot() const
{
    std::lock_guard lock(cacheMutex_);
    // Copied under the lock, so ranking runs without holding it.
    return cache_;
}

std::vector<PickerOption> SlackTarget::pickerOptions(const CancellationToken& cancellation)
{
    // A loaded cache means no network call.
    if (snapshot().loaded) {
        return filteredOptions("");
    }
    try {
        return load(cancellation);
    } catch (const std::exception& error) {
        Log::log(fmt::format("❌ SlackTarget: Failed to fetch Slack resources: {}", error.what()));
        // The failure becomes a picker row showing the error text after the warning prefix.
        return {PickerOption{kErrorOptionId, kErrorOptionPrefix + std::string(error.what())}};
    }
}

std::vector<PickerOption> SlackTarget::load(const CancellationToken& cancellation)
{
    // Read before any thread starts, so a missing token fails without a request.
    const std::string token = slackToken();
    // The people's list has its own token: a failed channel list stops it.
    CancellationToken usersCancellation;
    // The token is copied in; people are fetched on their own thread while channels are fetched
    // here.
    auto users = std::async(std::launch::async, [this, token, usersCancellation] {
        ThreadName::setCurrent("com.quillmarker.app.slack-users");
        return api_.fetchUsers(token, usersCancellation);
    });
    std::vector<PickerOption> channels;
    try {
        channels = api_.fetchChannels(token, cancellation);
        // A cancelled caller cancels the people fetch but still waits for it, so the async thread
        // has finished before load returns.
        while (users.wait_for(kCancellationPoll) != std::future_status::ready) {
            if (cancellation.isCancelled()) {
                usersCancellation.cancel();
            }
        }
    } catch (...) {
        // A failed channel list cancels the people fetch and waits for it before the error goes
        // on.
        usersCancellation.cancel();
        users.wait();
        throw;
    }
    // get rethrows the people fetch's exception, so that failure also fails the whole load.
    std::vector<PickerOption> people = users.get();

    std::lock_guard lock(cacheMutex_);
    cache_ = Cache{std::move(channels), std::move(people), true, clock_.now()};
    const Cache loaded = cache_;
    // With an empty filter the ranking is in people mode, so this returns the first kMaxOptions
    // people.
    return SlackOptionRanking::rank(loaded.channels, loaded.users, "");
}

std::vector<PickerOption> SlackTarget::filteredOptions(const std::string& text)
{
    const Cache cached = snapshot();
    return SlackOptionRanking::rank(cached.channels, cached.users, text);
}

void SlackTarget::injectMockData(std::vector<PickerOption> channels, std::vector<PickerOption> users)
{
    std::lock_guard lock(cacheMutex_);
    cache_.channels = std::move(channels);
    cache_.users = std::move(users);
    // loadedAt stays unset, so a later resetCache clears this data.
    cache_.loaded = true;
}

void SlackTarget::send(const std::string& text, const std::optional<PickerOption>& selectedOption)
{
    const std::string line = text::trimmed(text);
    if (line.empty()) {
        return;
    }
    // The token is checked before the selection, so with neither the user sees not-connected.
    const std::string token = slackToken();
    if (!selectedOption || selectedOption->id == kErrorOptionId) {
        throw SlackError(SlackError::Code::noOptionSelected, kNoOptionDescription);
    }
    // The post gets a fresh token that nothing cancels.
    api_.postMessage(selectedOption->id, line, token, CancellationToken());
    landing_.announce(commandName(), line, "Slack · " + selectedOption->displayName, std::nullopt,
                      std::nullopt,
                      /*parksLoop=*/true);
    Log::log(fmt::format("📝 SlackTarget: Successfully posted captured message to Slack channel '{}'",
                         selectedOption->displayName));
}

}  // namespace qm
