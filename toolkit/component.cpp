/*
 * Searches in listing order, so the first of duplicate names wins.
 */
#include "toolkit/component.h"

TComponent* TComponentList::Find(const std::string& name) const {
    for (TComponent* c : items_)
        if (c->Name() == name) return c;
    return nullptr;
}
