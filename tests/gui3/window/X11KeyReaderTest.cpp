/*
 * Checks that X11KeyReader, attached to an SFML window, hands back the raw X keycode for each key
 * event SFML delivers, in the same order, including keys SFML can only report as Unknown. A second
 * Xlib connection plays the keyboard by sending synthetic KeyPress and KeyRelease events to the
 * window. keyEvents then polls SFML until the expected number of key events arrive and records
 * whether each was a press. For each event the test calls takeKeycode with that flag, so the
 * reader's queue and SFML's events must stay paired one to one.
 */
#include <vector>

#include <gtest/gtest.h>

#include <SFML/System/Clock.hpp>
#include <SFML/System/Sleep.hpp>
#include <SFML/Window/Event.hpp>
#include <SFML/Window/Window.hpp>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "gui3/window/X11KeyReader.hpp"
#include "support/Display.hpp"
#include "gui3/support/X11Keyboard.hpp"

namespace
{

// A window, a key reader on it and a connection of the test's own that plays the keyboard.
class X11KeyReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.create(sf::VideoMode(200, 100), "keys");
        ASSERT_TRUE(window.isOpen());
        keyboard = XOpenDisplay(nullptr);
        ASSERT_NE(keyboard, nullptr);
        // The reader is attached to the native handle before any key is sent, so every event below
        // arrives after attachment.
        reader.attach(window.getSystemHandle());
    }
    void TearDown() override
    {
        if (keyboard)
            XCloseDisplay(keyboard);
    }

    int unmappedKeycode() { return test::unmappedKeycode(keyboard); }

    // Each synthetic event carries the time given here; the tests give a release and the next
    // press the same time where SFML should see them as one auto-repeat. XFlush pushes each
    // request out at once, so events reach the server in send order.
    void send(bool press, int keycode, Time time)
    {
        XEvent event{};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.display = keyboard;
        event.xkey.window = window.getSystemHandle();
        event.xkey.root = DefaultRootWindow(keyboard);
        event.xkey.keycode = static_cast<unsigned>(keycode);
        event.xkey.time = time;
        event.xkey.same_screen = True;
        XSendEvent(keyboard, window.getSystemHandle(), False, press ? KeyPressMask : KeyReleaseMask, &event);
        XFlush(keyboard);
    }

    // SFML's key events until `count` arrived (or two seconds passed).
    std::vector<sf::Event::KeyEvent> keyEvents(std::size_t count, std::vector<bool>& pressed)
    {
        std::vector<sf::Event::KeyEvent> events;
        sf::Clock clock;
        // Stops after count key events or two seconds, draining the queue every 5 ms; events other
        // than key presses and releases are skipped.
        while (events.size() < count && clock.getElapsedTime() < sf::seconds(2))
        {
            sf::Event event;
            while (window.pollEvent(event))
                if (event.type == sf::Event::KeyPressed || event.type == sf::Event::KeyReleased)
                {
                    events.push_back(event.key);
                    pressed.push_back(event.type == sf::Event::KeyPressed);
                }
            sf::sleep(sf::milliseconds(5));
        }
        return events;
    }

    sf::Window window;
    Display* keyboard = nullptr;
    gui3::X11KeyReader reader;
};

TEST_F(X11KeyReaderTest, GivesTheKeycodeOfKeysSfmlCannotName)
{
    // A keycode with no keysym, which SFML can only report as Unknown; a result of 0 or less means
    // the keyboard has none to spare.
    int unknown = unmappedKeycode();
    ASSERT_GT(unknown, 0);
    int a = XKeysymToKeycode(keyboard, XK_a);
    // Each time is 10 higher than the last, so no release shares a time with the next press and
    // SFML treats none of the pairs as a repeat.
    send(true, a, 1000);
    send(true, unknown, 1010);
    send(false, unknown, 1020);
    send(false, a, 1030);

    std::vector<bool> pressed;
    std::vector<sf::Event::KeyEvent> events = keyEvents(4, pressed);
    ASSERT_EQ(events.size(), 4u);
    const struct
    {
        bool pressed;
        sf::Keyboard::Key code;
        int keycode;
    } expected[] = {{true, sf::Keyboard::A, a},
                    {true, sf::Keyboard::Unknown, unknown},
                    {false, sf::Keyboard::Unknown, unknown},
                    {false, sf::Keyboard::A, a}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(pressed[i], expected[i].pressed) << i;
        EXPECT_EQ(events[i].code, expected[i].code) << i;
        // takeKeycode gets the press flag SFML reported and must yield the keycode of the matching
        // X event: a's keycode for the outer pair, the unmapped one for the inner pair.
        EXPECT_EQ(reader.takeKeycode(pressed[i]), expected[i].keycode) << i;
    }
    EXPECT_EQ(reader.getQueuedCount(), 0u);
    // Once all four keycodes have been taken, the queue is empty and takeKeycode answers -1.
    EXPECT_EQ(reader.takeKeycode(true), -1);
}

// An auto-repeat arrives as a release and a press with the same time; SFML keeps only the press
// (key repeat on), and the reader must not hand the release's keycode to a later release.
TEST_F(X11KeyReaderTest, StaysInStepWhenSfmlDropsTheReleaseOfARepeat)
{
    int unknown = unmappedKeycode();
    ASSERT_GT(unknown, 0);
    int b = XKeysymToKeycode(keyboard, XK_b);
    // The release and press at 2100 form the repeat, so SFML should report press, press, press b,
    // release b and release of the unmapped key: five events in all.
    send(true, unknown, 2000);
    send(false, unknown, 2100);
    send(true, unknown, 2100);
    send(true, b, 2200);
    send(false, b, 2300);
    send(false, unknown, 2400);

    std::vector<bool> pressed;
    std::vector<sf::Event::KeyEvent> events = keyEvents(5, pressed);
    // Key events arriving after the first five are also collected, so any extra event still has to
    // pair with the right keycode.
    sf::Event extra;
    while (window.pollEvent(extra))
        if (extra.type == sf::Event::KeyPressed || extra.type == sf::Event::KeyReleased)
        {
            events.push_back(extra.key);
            pressed.push_back(extra.type == sf::Event::KeyPressed);
        }
    ASSERT_GE(events.size(), 5u);
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        // Whether or not SFML passed on the repeat's release, each event's keycode must match its
        // key: the unmapped one for Unknown, b's otherwise.
        int keycode = reader.takeKeycode(pressed[i]);
        if (events[i].code == sf::Keyboard::Unknown)
            EXPECT_EQ(keycode, unknown) << i;
        else
            EXPECT_EQ(keycode, b) << i;
    }
}

TEST(X11KeyReaderWithoutWindowTest, AnswersNothing)
{
    // A reader that was never attached, or was attached to handle 0, has nothing queued and
    // answers -1 for presses and releases alike.
    gui3::X11KeyReader reader;
    EXPECT_EQ(reader.takeKeycode(true), -1);
    reader.attach(0);
    EXPECT_EQ(reader.takeKeycode(false), -1);
}

} // namespace
