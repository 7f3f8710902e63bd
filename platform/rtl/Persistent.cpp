/*
 * Links TPersistent to TObject in the class chain; the null factory makes Create throw for it.
 */
#include "platform/rtl/Persistent.h"

#include "platform/rtl/MetaClass.h"

namespace Classes {

const System::TMetaClass& TPersistent::StaticClass() {
    static const System::TMetaClass Info("TPersistent", &TObject::StaticClass(), nullptr);
    return Info;
}

const System::TMetaClass& TPersistent::ClassType() const { return StaticClass(); }

}  // namespace Classes
