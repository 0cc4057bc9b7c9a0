#pragma once

#include "gui3/Interface.hpp"
#include "gui3/KVNRenderer.hpp"

class KVNClient;

// The client's main window. It opens with the title "kvn.game.title" and the size
// "kvn.game.window.size" (both sides above 1), else "kvn.game.size", maximized when
// "kvn.game.window.maximized"; its whole widget tree draws with the engine's renderer; each frame
// the client's fonts finish their queued glyph work before drawing.
class KVNInterface : public gui3::Interface
{
public:
    explicit KVNInterface(KVNClient* client);
    ~KVNInterface() override;

    KVNRenderer& getRenderer() { return renderer; }

protected:
    void onUpdate() override;

private:
    KVNRenderer renderer;
    KVNClient* client;
};
