#pragma once

// What the sign-in tests share: the service simulator in-process on a free port with the
// client's traffic sent to it through http_proxy (so the built-in discovery hosts reach it),
// a window that records the workers' outcomes, and readers for the journal and the log.
#include "platform/ui/MessageBoxCapture.h"
#include "platform/ui/WindowWidget.h"
#include "services/sim/ServiceSimulator.h"
#include "support/LogMessages.h"
#include "support/SimFixtureBase.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace signintest {

// Two accounts of customer 10086 (alice direct, bob with the SMS code 246810), one whose
// password needs escaping, and one of a customer whose ID has letters.
nlohmann::ordered_json BaseScenario();

struct Outcome {
    UINT message = 0;
    WPARAM code = 0;
    QString text; // copied during the handler
};

// Records the sign-in messages WM_USER+2, +4, +10, +11 and +12 with their texts.
class OutcomeWindow : public WindowWidget<QWidget> {
public:
    OutcomeWindow();
    std::vector<Outcome> outcomes;

protected:
    const MessageTable* GetMessageTable() const override;

private:
    LRESULT Record(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT On2(WPARAM w, LPARAM l) { return Record(WM_USER + 2, w, l); }
    LRESULT On4(WPARAM w, LPARAM l) { return Record(WM_USER + 4, w, l); }
    LRESULT On10(WPARAM w, LPARAM l) { return Record(WM_USER + 10, w, l); }
    LRESULT On11(WPARAM w, LPARAM l) { return Record(WM_USER + 11, w, l); }
    LRESULT On12(WPARAM w, LPARAM l) { return Record(WM_USER + 12, w, l); }
};

class SimFixture : public SimFixtureBase {
protected:
    void SetUp() override;

    // Adds a failure rule for an endpoint to the base scenario and uses it.
    void FailWith(const std::string& endpoint, const nlohmann::ordered_json& rule);

    // Gates (a failure rule's "gate"): whether a request is held at the gate now, and opening it
    // through the simulator's control endpoint, as a person driving the simulator would.
    bool HeldAtGate(const std::string& name) { return m_sim->RequestGates().Waiting(name) > 0; }
    void OpenGate(const std::string& name);
};

using ::LogMessages;

} // namespace signintest
