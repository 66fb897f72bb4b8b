/*
 * Holds notification requests until their trigger dates and shows each one on the main loop when
 * its timer fires. All data lives in a State shared by the schedule and its timers. Timers hold
 * only a weak reference, so a timer that fires after the schedule is gone does nothing. Every
 * change rewrites the whole pending list through `persist`: add() writes before changing memory,
 * while removals and repeats change memory and still write. Each entry's generation number lets a
 * timer left over from a replaced entry recognise itself and stop.
 */
#include "platform/notifications/PendingNotificationSchedule.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace qm {

namespace {

// The main loop's timer may wake a hair before the wall clock reads the fire date.
constexpr double kEarlyTolerance = 0.001;

// Linear search; identifier lists here are short request lists.
bool listed(const std::vector<std::string>& identifiers, const std::string& identifier)
{
    return std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end();
}

}  // namespace

struct PendingNotificationSchedule::State {
    State(MainLoop& loop, const Clock& clock, ShowNow showNow, Persist persist)
        : loop(loop), clock(clock), showNow(std::move(showNow)), persist(std::move(persist))
    {
    }

    // Each push takes a fresh generation, so the timer of an earlier entry with the same
    // identifier no longer matches.
    struct Item {
        PendingNotification entry;
        std::uint64_t generation = 0;
        ScheduledTask timer;
    };

    // With `mutex` held, as every helper below.
    std::vector<PendingNotification> entriesWithout(const std::vector<std::string>& identifiers) const
    {
        // Given an empty list it returns every entry, which is how the whole schedule is
        // rewritten.
        std::vector<PendingNotification> result;
        for (const auto& item : items) {
            if (!listed(identifiers, item.entry.request.identifier)) {
                result.push_back(item.entry);
            }
        }
        return result;
    }

    std::error_code write(const std::vector<PendingNotification>& entries) const
    {
        // Without a persist function every write succeeds.
        return persist ? persist(entries) : std::error_code();
    }

    // The pointer is valid only until `items` next changes.
    Item* find(const std::string& identifier)
    {
        const auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) {
            return item.entry.request.identifier == identifier;
        });
        return found == items.end() ? nullptr : &*found;
    }

    void dropFromMemory(const std::vector<std::string>& identifiers)
    {
        // Timers are cancelled before their items are erased, so a dropped entry does not fire.
        std::erase_if(items, [&](Item& item) {
            if (!listed(identifiers, item.entry.request.identifier)) {
                return false;
            }
            item.timer.cancel();
            return true;
        });
    }

    void remove(const std::vector<std::string>& identifiers)
    {
        const auto kept = entriesWithout(identifiers);
        // If nothing listed is present, no write happens; removing an unknown "x" leaves the sizes
        // equal.
        if (kept.size() == items.size()) {
            return;
        }
        dropFromMemory(identifiers);
        (void)write(kept);  // the removal stands in memory; the writer logs its failure
    }

    void push(PendingNotification entry, const std::shared_ptr<State>& self)
    {
        // Generations start at 1 and rise by one per push: the first entry gets 1, the next 2.
        items.push_back(Item{std::move(entry), nextGeneration++, {}});
        arm(self, items.back());
    }

    static void arm(const std::shared_ptr<State>& state, Item& item);
    static void fire(const std::weak_ptr<State>& weak, const std::string& identifier,
                     std::uint64_t generation);

    MainLoop& loop;
    const Clock& clock;
    const ShowNow showNow;
    const Persist persist;

    mutable std::mutex mutex;
    std::vector<Item> items;
    std::uint64_t nextGeneration = 1;
};

void PendingNotificationSchedule::State::arm(const std::shared_ptr<State>& state, Item& item)
{
    // Re-arming replaces any earlier timer, so one item never has two live timers.
    item.timer.cancel();
    if (!item.entry.fireAt) {
        return;  // a calendar match that never comes: stays pending, as the platform keeps it
    }
    // A past date fires at once: with fireAt 100 and now 130, the delay is 0.
    const double delay = std::max(0.0, *item.entry.fireAt - state->clock.now());
    // A weak reference, so a pending timer does not keep the state alive after the schedule is
    // destroyed.
    std::weak_ptr<State> weak = state;
    item.timer =
        state->loop.postAfter(delay, [weak, identifier = item.entry.request.identifier,
                                      generation = item.generation] { fire(weak, identifier, generation); });
}

// Main thread: one timer woke. What is written changes before anything is
// shown, so that no restart can show it a second time.
void PendingNotificationSchedule::State::fire(const std::weak_ptr<State>& weak, const std::string& identifier,
                                              std::uint64_t generation)
{
    const auto state = weak.lock();
    if (!state) {
        return;
    }
    UserNotification notification;
    {
        std::lock_guard lock(state->mutex);
        Item* item = state->find(identifier);
        // A removed item, a replaced item with a newer generation, or a date that never comes all
        // end here without showing anything.
        if (!item || item->generation != generation || !item->entry.fireAt) {
            return;
        }
        const double now = state->clock.now();
        const double fireAt = *item->entry.fireAt;
        // With fireAt 100.0, a wake at 99.9995 fires, since 99.9995 + 0.001 ≥ 100; a wake at 99.99
        // is re-armed for the remaining 0.01 s.
        if (now + kEarlyTolerance < fireAt) {
            arm(state, *item);  // the wall clock was set back meanwhile
            return;
        }
        // The request is copied before the item may be removed below.
        notification = UserNotification{now, item->entry.request};
        const auto& trigger = *item->entry.request.trigger;
        // From the fire date, not from a clock that woke a hair early: that
        // would name the same date again.
        const auto next = trigger.repeats() ? trigger.nextTriggerDate(std::max(now, fireAt)) : std::nullopt;
        if (next) {
            item->entry.fireAt = next;
            (void)state->write(state->entriesWithout({}));  // shown all the same; the writer logs
            arm(state, *item);
        } else {
            // A one-shot trigger, or a repeat with no later date, leaves the schedule and the list
            // is rewritten.
            state->remove({identifier});
        }
    }
    // Shown after the lock is released, so showNow may call back into the schedule.
    state->showNow(notification);
}

PendingNotificationSchedule::PendingNotificationSchedule(MainLoop& loop, const Clock& clock, ShowNow showNow,
                                                         Persist persist)
    : state_(std::make_shared<State>(loop, clock, std::move(showNow), std::move(persist)))
{
}

PendingNotificationSchedule::~PendingNotificationSchedule()
{
    // Pending timers are cancelled; a fire already running keeps the state alive through its own
    // lock of the weak reference.
    std::lock_guard lock(state_->mutex);
    for (auto& item : state_->items) {
        item.timer.cancel();
    }
}

void PendingNotificationSchedule::restore(std::vector<PendingNotification> entries)
{
    std::lock_guard lock(state_->mutex);
    // Restored entries keep their stored fire dates and are not written back; a repeated
    // identifier replaces the earlier one.
    for (auto& entry : entries) {
        state_->dropFromMemory({entry.request.identifier});
        state_->push(std::move(entry), state_);
    }
}

std::error_code PendingNotificationSchedule::add(NotificationRequest request)
{
    std::lock_guard lock(state_->mutex);
    const double now = state_->clock.now();
    // The registration time is stamped first, and the first fire date is computed from the same
    // `now`.
    request.trigger->setRegisteredAt(now);
    PendingNotification entry{request, request.trigger->nextTriggerDate(now)};
    auto entries = state_->entriesWithout({request.identifier});
    entries.push_back(entry);
    // If the write fails, the schedule in memory stays exactly as it was.
    if (const auto error = state_->write(entries)) {
        return error;
    }
    // Re-adding an identifier replaces the old entry and moves it to the end of the order.
    state_->dropFromMemory({request.identifier});
    state_->push(std::move(entry), state_);
    return {};
}

void PendingNotificationSchedule::remove(const std::vector<std::string>& identifiers)
{
    std::lock_guard lock(state_->mutex);
    state_->remove(identifiers);
}

void PendingNotificationSchedule::removeAll()
{
    // All entries are removed in a single rewrite, and nothing is written when the schedule is
    // already empty.
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> identifiers;
    for (const auto& item : state_->items) {
        identifiers.push_back(item.entry.request.identifier);
    }
    state_->remove(identifiers);
}

std::vector<NotificationRequest> PendingNotificationSchedule::requests() const
{
    std::lock_guard lock(state_->mutex);
    // Requests come back in push order, with their registration times set.
    std::vector<NotificationRequest> result;
    result.reserve(state_->items.size());
    for (const auto& item : state_->items) {
        result.push_back(item.entry.request);
    }
    return result;
}

}  // namespace qm
