#pragma once

namespace gui3
{
    class Widget;
}

namespace kvn
{
    // Opens further copies of the game, on threads drawn into the parent's window or as child
    // processes, and reaps them.
    //
    // For now the least the game object needs: it opens nothing yet, so reaping and closing all
    // have nothing to do. Opening comes with the instance table.
    class InstanceCreator
    {
    public:
        // The game's widget, where the parent's window is found; it must outlive the creator.
        explicit InstanceCreator(gui3::Widget* widget);
        virtual ~InstanceCreator();
        InstanceCreator(const InstanceCreator&) = delete;
        InstanceCreator& operator=(const InstanceCreator&) = delete;

        // Removes the instances that ended (every frame).
        void reap();
        // Closes every instance and waits for its thread (at every clean-up).
        void closeAll();

    private:
        gui3::Widget* widget;
    };
}
