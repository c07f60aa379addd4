/*
 * The six BV Corvanta exports for plug-ins whose compiler has no register convention
 * (Microsoft's, for 32-bit code). The plug-in defines the CvpStdcall... functions of
 * CorvantaPlugin.h with the standard stdcall convention; these entry points take the host's
 * register arguments (EAX, then EDX), push them for the stdcall function, which pops them,
 * and return with the stack as the host left it. EBX, ESI, EDI and EBP are kept by the
 * stdcall function itself. On 64-bit Windows there is one convention and each export jumps
 * straight on.
 *
 * Compiled by GCC or Clang (corvanta_add_plugin(... STDCALL_ADAPTER)); the SDK also carries
 * the compiled objects for linking with Microsoft's linker. The exports are named in the
 * object's linker directives, so no .def file is needed.
 */
#if !defined(__GNUC__) && !defined(__clang__)
#error "Compile the adapter with GCC or Clang, or link the SDK's adapter object"
#endif

/* The label of an exported function. */
#define CVP_ENTRY(name) ".globl " name "\n.def " name "; .scl 2; .type 32; .endef\n" name ":\n"

#if defined(__i386__)
__asm__(".text\n"
        CVP_ENTRY("_GetCvpPluginType")
        "    jmp _CvpStdcallGetCvpPluginType@0\n"
        CVP_ENTRY("_IsFeatureSupported")
        "    pushl %eax\n"
        "    call _CvpStdcallIsFeatureSupported@4\n"
        "    ret\n"
        CVP_ENTRY("_GetPluginInfo")
        "    pushl %edx\n"
        "    pushl %eax\n"
        "    call _CvpStdcallGetPluginInfo@8\n"
        "    ret\n"
        CVP_ENTRY("_InitPlugin")
        "    pushl %edx\n"
        "    pushl %eax\n"
        "    call _CvpStdcallInitPlugin@8\n"
        "    ret\n"
        CVP_ENTRY("_ShowChildWindow")
        "    jmp _CvpStdcallShowChildWindow@0\n"
        CVP_ENTRY("_ShowInfoDialog")
        "    jmp _CvpStdcallShowInfoDialog@0\n");
#elif defined(__x86_64__)
__asm__(".text\n"
        CVP_ENTRY("GetCvpPluginType")
        "    jmp CvpStdcallGetCvpPluginType\n"
        CVP_ENTRY("IsFeatureSupported")
        "    jmp CvpStdcallIsFeatureSupported\n"
        CVP_ENTRY("GetPluginInfo")
        "    jmp CvpStdcallGetPluginInfo\n"
        CVP_ENTRY("InitPlugin")
        "    jmp CvpStdcallInitPlugin\n"
        CVP_ENTRY("ShowChildWindow")
        "    jmp CvpStdcallShowChildWindow\n"
        CVP_ENTRY("ShowInfoDialog")
        "    jmp CvpStdcallShowInfoDialog\n");
#else
#error "BV Corvanta plug-ins are x86 or x86-64 libraries"
#endif

__asm__(".section .drectve\n"
        ".ascii \" -export:GetCvpPluginType -export:IsFeatureSupported -export:GetPluginInfo\"\n"
        ".ascii \" -export:InitPlugin -export:ShowChildWindow -export:ShowInfoDialog\"\n"
        ".text\n");
