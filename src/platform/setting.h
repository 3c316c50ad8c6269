#pragma once

// One way to declare a setting of a holder class: Name() reads it, Set##Name(value) stores it unchanged, in the
// protected field F##Name. The macro writes its own access labels and ends with `public:`, so it belongs in a
// public section, and what follows it stays public.
#define PLATFORM_SETTING(Type, Name, Init)                                                                             \
public:                                                                                                                \
    [[nodiscard]] const Type& Name() const                                                                             \
    {                                                                                                                  \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    void Set##Name(const Type& value)                                                                                  \
    {                                                                                                                  \
        F##Name = value;                                                                                               \
    }                                                                                                                  \
                                                                                                                       \
protected:                                                                                                             \
    Type F##Name = Init;                                                                                               \
                                                                                                                       \
public:
