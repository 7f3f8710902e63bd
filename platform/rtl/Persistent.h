#pragma once
// TPersistent: the base of objects whose published properties can be stored.

#include "platform/rtl/Object.h"

namespace Classes {

class TPersistent : public System::TObject {
public:
    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;
};

}  // namespace Classes
