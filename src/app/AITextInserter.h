#pragma once

#include <string>
#include <vector>

#include "platform/notifications/NotificationCenter.h"

namespace qm {

class FocusedField;
class TypingContext;
class OverlayPanel;
class SyntheticEventPoster;

// Writes the AI answer the user accepted ("InsertAIText", the answer under
// userInfo "text") into the focused field: the panel goes away and prompt
// mode ends, then the field puts the text at its caret in place of its
// selection, or it is typed by synthetic keys where the field cannot. The
// space a suggestion ended with is no longer before the caret after it.
// Main thread only.
class AITextInserter {
public:
    struct Services {
        NotificationCenter& notificationCenter;
        FocusedField& field;
        SyntheticEventPoster& eventPoster;
        TypingContext& typingContext;
        OverlayPanel& panel;
    };

    // Starts observing "InsertAIText".
    explicit AITextInserter(Services services);
    ~AITextInserter();
    AITextInserter(const AITextInserter&) = delete;
    AITextInserter& operator=(const AITextInserter&) = delete;

    void insert(const std::string& text);

private:
    Services services_;
    std::vector<NotificationCenter::ObserverToken> observers_;
};

}  // namespace qm
