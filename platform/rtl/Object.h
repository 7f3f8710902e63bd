#pragma once
// TObject: the root of every class, and its class reference.

#include <string>

namespace System {

class TMetaClass;

// Every class of the system derives from TObject; objects are not copied, they are owned.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The class reference of TObject itself.
    static const TMetaClass& StaticClass();
    // The class reference of the object's most derived class.
    virtual const TMetaClass& ClassType() const;
    // The most derived class's name, e.g. "TDowser".
    std::string ClassName() const;
    // True when the object's class is `Class` or derives from it.
    bool InheritsFrom(const TMetaClass& Class) const;
};

}  // namespace System
