// Scenes of the shared kit.
#include "ui/scenes/scenes.h"

namespace zarvo {
namespace {

const SceneRegistration registration{{
    {QStringLiteral("kitgallery-page"), QStringLiteral("screens/KitGallery.qml"), {}, {}, {}},
}};

}  // namespace
}  // namespace zarvo
