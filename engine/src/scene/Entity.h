#pragma once

// The entity handle with its member templates, which need the complete Scene.
#include "engine/src/scene/EntityHandle.h"
#include "engine/src/scene/Scene.h"
