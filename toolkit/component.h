// The named parts of a form. Every component carries the name it has in its form's design and
// an integer tag for its user; a form finds its components by name.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TComponent {
public:
    explicit TComponent(std::string name = {}) : name_(std::move(name)) {}
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

private:
    std::string name_;
    int tag_ = 0;
};

// An event without arguments beyond the component that raised it.
using TNotifyEvent = std::function<void(TComponent& sender)>;

// The components of a form, in the order they were listed; none is owned.
class TComponentList {
public:
    void Add(TComponent& component) { items_.push_back(&component); }
    // The component with that name (case-sensitive), or nullptr.
    TComponent* Find(const std::string& name) const;
    template <class T>
    T* Find(const std::string& name) const {
        return dynamic_cast<T*>(Find(name));
    }
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<TComponent*> items_;
};
