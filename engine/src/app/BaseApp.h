#pragma once

#include <unordered_set>

namespace ilx {

// Every live application, for the host's tick. Construction registers, destruction removes.
class BaseApp {
public:
    BaseApp();
    virtual ~BaseApp();
    BaseApp(const BaseApp&) = delete;
    BaseApp& operator=(const BaseApp&) = delete;

    // Count of applications constructed in this process, starting at 1.
    int instanceNumber() const { return instanceNumber_; }
    static const std::unordered_set<BaseApp*>& liveApps();

protected:
    void* nativeWindowHandle_ = nullptr; // set by init

private:
    int instanceNumber_;
};

} // namespace ilx
