// zdbskernel.h - the server's backend over the kernel runtime: each call runs on the connection's thread,
// where the kernel keeps that connection's session.
#ifndef ZDBS_ZDBSKERNEL_H
#define ZDBS_ZDBSKERNEL_H

#include "zdbsproto.h"

class ZdbsKernelBackend final : public ZdbsBackend {
public:
    int32_t Login(const char* user, const char* password, uint32_t appCode, uint32_t flags) override;
    int32_t Logoff(uint8_t logoff) override;
    int32_t Message(int32_t code, std::string& text) override;
    int32_t LoadZud(const char* name, uint32_t* id) override;
    int32_t Export(FilterData* fd) override;
    int32_t Version(std::string& text) override;
    ZdbsHandler Handler(uint16_t opcode) const override;
};

#endif
