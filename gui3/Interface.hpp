#pragma once

namespace gui3
{

class Application;

// One operating-system window of an application, holding a widget tree. Widgets reach their
// application through it.
class Interface
{
public:
    explicit Interface(Application* application) : application(application) {}
    virtual ~Interface() = default;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    Application* getApplication() const { return application; }

private:
    Application* application;
};

} // namespace gui3
