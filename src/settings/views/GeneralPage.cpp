/*
 * Builds the General page: a fixed note about local data and a checkbox bound both ways to the
 * model's MCP server setting. Clicking the checkbox writes to the model. The model's onChange
 * pushes its value back into the checkbox with signals blocked, so the echo is not written again.
 * The destructor clears onChange so the model never calls into a destroyed page.
 */
#include "settings/views/GeneralPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "settings/GeneralSettingsModel.h"
#include "settings/views/SettingsSectionCard.h"
#include "settings/views/SettingsStyle.h"
#include "shell/views/ViewFonts.h"

namespace qm {

GeneralPage::GeneralPage(GeneralSettingsModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    using namespace SettingsStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* localFirst = new SettingsSectionCard("Local-first by default", "sparkles");
    localFirst->content()->addWidget(plainLabel(
        "Trigger matching, history, notes, timers, and calculator data stay on this computer. Network access "
        "happens "
        "only when a feature requires it, such as update checks, Slack, or an AI provider you configure.",
        ViewFonts::system(11.5), textMuted(), true));
    layout->addWidget(localFirst);

    auto* mcp = new SettingsSectionCard("Model Context Protocol (MCP)", "network");
    checkBox_ = new QCheckBox("Enable Local MCP Server");
    checkBox_->setFont(ViewFonts::system(13, ViewFonts::Weight::semibold));
    // Set before the toggled signal is connected, so the initial value is not written back.
    checkBox_->setChecked(model_.isMCPServerEnabled());
    mcp->content()->addWidget(checkBox_);
    mcp->content()->addWidget(
        plainLabel("loopback-only MCP on port 9987.", ViewFonts::system(11.5), textMuted()));
    layout->addWidget(mcp);

    // toggled fires for changes made from code as well as by clicks, which is why the update below
    // blocks signals.
    QObject::connect(checkBox_, &QCheckBox::toggled, this,
                     [this](bool on) { model_.setMCPServerEnabled(on); });
    model_.onChange = [this] {
        // Without the blocker, setChecked would emit toggled and write the same value back to the
        // model.
        const QSignalBlocker block(checkBox_);
        checkBox_->setChecked(model_.isMCPServerEnabled());
    };
}

GeneralPage::~GeneralPage()
{
    // The callback captures this, so it must not outlive the page.
    model_.onChange = nullptr;
}

}  // namespace qm
