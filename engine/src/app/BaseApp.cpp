/*
 * Keeps a process-wide set of live applications and a count of constructions.
 */
#include "engine/src/app/BaseApp.h"

namespace ilx {
namespace {

// The set is a function-local static, so it exists on first use whatever the static initialisation
// order is.
std::unordered_set<BaseApp*>& registry() {
    static std::unordered_set<BaseApp*> apps;
    return apps;
}

// This count is never decreased, so instance numbers are not reused.
int constructedCount = 0;

} // namespace

BaseApp::BaseApp() : instanceNumber_(++constructedCount) { registry().insert(this); }

BaseApp::~BaseApp() { registry().erase(this); }

const std::unordered_set<BaseApp*>& BaseApp::liveApps() { return registry(); }

} // namespace ilx
