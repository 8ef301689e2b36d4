// Drawing helpers that the shape objects share with the rest of the painting:
// carrying the skin's origin changes over to the drawing context, and the
// arrow shape of the line markers.
#pragma once

#include "skins/com_skins.h"

// Clears the context's transformation list when the skin's last origin change
// asks for it, then appends the steps that change recorded.
void skin_apply_transform(cRendererSurface* surface, const rSkinObject* skin);

// Rebuilds the start (or end) marker as the arrow of size factor `size`, its
// tip `offset` units into the line from the end point: offset 0 puts the tip
// 6 × size beyond the end point, offset 6 on it.
void skin_set_arrow_marker(cRendererSurface* surface, bool start, double size, double offset);
