/*
 * Answers class questions through the virtual ClassType, so a derived class that overrides it gets
 * its own name and ancestry from these inherited methods.
 */
#include "platform/rtl/Object.h"

#include "platform/rtl/MetaClass.h"

namespace System {

const TMetaClass& TObject::StaticClass() {
    static const TMetaClass Info("TObject", nullptr, nullptr);
    return Info;
}

const TMetaClass& TObject::ClassType() const { return StaticClass(); }

std::string TObject::ClassName() const { return std::string(ClassType().ClassName()); }

bool TObject::InheritsFrom(const TMetaClass& Class) const { return ClassType().InheritsFrom(Class); }

}  // namespace System
