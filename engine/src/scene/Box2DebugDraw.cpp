/*
 * Implements each b2Draw callback of the 2D world's debug-draw adapter with an empty body, so any
 * drawing request Box2D makes produces no output.
 */
#include "engine/src/scene/Box2DebugDraw.h"

namespace ilx {

void Box2DebugDraw::DrawPolygon(const b2Vec2*, int32, const b2Color&) {}
void Box2DebugDraw::DrawSolidPolygon(const b2Vec2*, int32, const b2Color&) {}
void Box2DebugDraw::DrawCircle(const b2Vec2&, float, const b2Color&) {}
void Box2DebugDraw::DrawSolidCircle(const b2Vec2&, float, const b2Vec2&, const b2Color&) {}
void Box2DebugDraw::DrawSegment(const b2Vec2&, const b2Vec2&, const b2Color&) {}
void Box2DebugDraw::DrawTransform(const b2Transform&) {}
void Box2DebugDraw::DrawPoint(const b2Vec2&, float, const b2Color&) {}

} // namespace ilx
