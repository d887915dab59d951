// Checks that a plug-in is the file that its maker signed. The signature lies beside it, as one
// line of hexadecimal digits: "plugins/name.sig" for "plugins/name.so". The server itself holds no
// maker's key and loads plug-ins unchecked. For the main thread; nothing is logged.
#pragma once

#include <string>
#include <string_view>

#include "server/plugins/rsa_key_context.h"

// Whether the file's name, up to its first '.', is a word of the setting `nosign`.
bool IsPluginSignExempt(std::string_view pluginPath);

// False also when the plug-in or its signature cannot be read.
bool VerifyPluginSignature(const std::string& pluginPath, const RsaKeyContext::PublicKey& makerKey);
