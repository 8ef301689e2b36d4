// The fill kinds beyond solid colours and the shadow pass. Gradient and
// pattern fills and shadows are drawn by engines of their own; until a state
// selects them nothing reaches these entry points, so they draw nothing.
#include "render/qsf_renderer.h"

void cRendererSurface::RenderShadow(uint8_t) {}

void cRendererSurface::RenderGradient(vertex_source_base&, bool) {}

void cRendererSurface::RenderPattern(vertex_source_base&, const agg::rect_d&, cHitTest*) {}
