// Carrying the skin's origin changes over to the drawing context: the shapes
// that turn about their own centre do it, and so may the rest of the painting.
#pragma once

#include "skins/com_skins.h"

// Clears the context's transformation list when the skin's last origin change
// asks for it, then appends the steps that change recorded.
void skin_apply_transform(cRendererSurface* surface, const rSkinObject* skin);
