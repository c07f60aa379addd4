#include "catalogue/pluginlibrary.h"

const char* LoadOutcomeName(TLoadOutcome outcome) {
    switch (outcome) {
    case TLoadOutcome::Catalogued: return "catalogued";
    case TLoadOutcome::CataloguedOtherType: return "catalogued, of another type";
    case TLoadOutcome::LinkUnreadable: return "link file unreadable";
    case TLoadOutcome::LinkTooLarge: return "link file too large";
    case TLoadOutcome::LinkNamesNoFile: return "link file names no file";
    case TLoadOutcome::RelativePath: return "relative path";
    case TLoadOutcome::NamesFolder: return "path names a folder";
    case TLoadOutcome::MissingFile: return "missing file";
    case TLoadOutcome::NotALibrary: return "not a library";
    case TLoadOutcome::OtherProcessor: return "library for another processor";
    case TLoadOutcome::MissingLibrary: return "a library it needs is missing";
    case TLoadOutcome::LoadRefused: return "loading refused";
    case TLoadOutcome::NoTypeExport: return "no \"GetCvpPluginType\"";
    case TLoadOutcome::SwitchedOff: return "switched off by the user";
    case TLoadOutcome::Deactivated: return "deactivated after a fault";
    case TLoadOutcome::Faulted: return "faulted while being bound";
    case TLoadOutcome::ProbeFailed: return "failed in its probe";
    }
    return "?";
}
