// A catalogue unit that reaches for the widgets. It must not compile: the catalogue's include
// root holds no link to the toolkit (tests/layers/CMakeLists.txt).
#include "catalogue/pluginman.h"
#include "toolkit/form.h"

int CatalogueSeesWidget() { return sizeof(TForm) > 0 ? 1 : 0; }
