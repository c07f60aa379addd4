// A unit of the settings store that reaches for the widgets. It must not compile: the support
// layer stands on the base alone, and its include root holds no link to the toolkit.
#include "support/csetting.h"
#include "toolkit/form.h"

int SupportSeesWidget() { return sizeof(TForm) > 0 ? 1 : 0; }
