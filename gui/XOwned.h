#pragma once
// XOwned: a control a binding created and owns. The binding deletes it when it goes; when the
// control's window deleted it first, the reference reads as null.
#include "platform/ui/Control.h"

namespace mv {

template <class T>
class XOwned {
public:
    XOwned() = default;
    ~XOwned() { reset(); }
    XOwned(const XOwned&) = delete;
    XOwned& operator=(const XOwned&) = delete;

    // Takes p (deleting the control held before, when that is another one).
    void reset(T* p = nullptr) {
        T* old = ref_.get();
        ref_ = p ? p->template weak<T>() : ui::WeakRef<T>();
        if (old && old != p) delete old;
    }
    XOwned& operator=(T* p) {
        reset(p);
        return *this;
    }
    T* get() const { return ref_.get(); }
    T* operator->() const { return ref_.get(); }
    T& operator*() const { return *ref_.get(); }
    explicit operator bool() const { return ref_.get() != nullptr; }

private:
    ui::WeakRef<T> ref_;
};

// XWeak: a control someone else owns (a drop-down list shared by several combos); null once it
// is deleted.
template <class T>
class XWeak {
public:
    XWeak() = default;
    XWeak(T* p) : ref_(p ? p->template weak<T>() : ui::WeakRef<T>()) {}
    T* get() const { return ref_.get(); }
    T* operator->() const { return ref_.get(); }
    T& operator*() const { return *ref_.get(); }
    explicit operator bool() const { return ref_.get() != nullptr; }
    friend bool operator==(const XWeak& a, const XWeak& b) { return a.get() == b.get(); }

private:
    ui::WeakRef<T> ref_;
};

} // namespace mv
