; QUARL.EXE's loader: DOS starts the program in real mode; this switches the
; processor to 32-bit protected mode with flat segments based at the program,
; so that the C++ code addresses its own image from 0 and every other byte of
; memory by wrapping around 4 GB. It stays there, and drops back to real mode
; for each DOS or BIOS call (dos_int), with the call's data in a transfer
; buffer below 1 MB. Interrupts of the hardware that arrive in protected mode
; are passed down to the real-mode handlers, so the BIOS clock keeps time and
; the keyboard is read; a fault of the processor goes to the C++ trap
; (quarl_dos_trap), which emulates the few instructions a 386 lacks and
; reports anything else. This is the program's one place of assembly.
;
; Memory, as the linker script lays it out and DOS loads it (offsets from
; the program's base, which is where the EXE's load module starts):
;   .text16/.data16   this loader's real-mode code and data (first 64 KB)
;   .text ... .data   the program
;   .bss              zeroed here; holds the real-mode stack, the transfer
;                     buffer, the TLS block and the protected-mode stack
;   heap              the rest of DOS's memory block, and an XMS block

SEL_CODE32 equ 0x08
SEL_DATA32 equ 0x10
SEL_CODE16 equ 0x18
SEL_DATA16 equ 0x20
SEL_TLS    equ 0x28

extern __bss_start, __bss_end, __heap_start, __stack_top, __rm_stack, __rm_stack_size
extern __xfer, __xfer_size, __tls_area, __tls_tp, __tdata_start, __tdata_size
extern quarl_dos_main, quarl_dos_trap
global dos_start16, dos_int, dos_exit, dos_info, memcpy, memmove, memset

; ---------------------------------------------------------------------------
section .data16 progbits alloc write align=16

gdt:    dq 0
        dw 0xFFFF, 0, 0x9A00, 0x00CF      ; code, 32-bit, 4 GB
        dw 0xFFFF, 0, 0x9200, 0x00CF      ; data, 32-bit, 4 GB
        dw 0xFFFF, 0, 0x9A00, 0x0000      ; code, 16-bit, 64 KB: the way down
        dw 0xFFFF, 0, 0x9200, 0x0000      ; data, 16-bit, 64 KB: real-mode limits
        dw 0xFFFF, 0, 0x9200, 0x00CF      ; GS: the thread pointer of the TLS block
gdt_end:
gdtr:      dw gdt_end - gdt - 1
           dd 0
idtr_pm:   dw 256 * 8 - 1
           dd 0
idtr_rm:   dw 0x3FF
           dd 0

; What the C++ side learns at start (see loader.h, StartInfo).
align 4
dos_info:
base_lin:   dd 0          ; linear address of offset 0
base_seg:   dw 0, 0       ; its real-mode segment
psp:        dw 0, 0       ; the program segment prefix
xfer_seg:   dw 0, 0       ; the transfer buffer's segment (offset 0)
heap_lo:    dd 0, 0       ; conventional memory: start, end (offsets)
xms_lo:     dd 0, 0       ; the XMS block: start, end (offsets); 0, 0 without

; The registers of a call in real mode (see loader.h, Registers).
rm_regs:
rm_eax: dd 0
rm_ebx: dd 0
rm_ecx: dd 0
rm_edx: dd 0
rm_esi: dd 0
rm_edi: dd 0
rm_ebp: dd 0
rm_ds:  dw 0
rm_es:  dw 0
rm_flags: dw 0, 0
RM_REGS_DWORDS equ ($ - rm_regs) / 4

pm_esp:      dd 0
rm_action:   dw 0         ; where real mode goes: do_int or do_exit
rm_ss:       dw 0
xms_entry:   dd 0
xms_handle:  dw 0
old_break:   db 0xFF       ; 0xFF: not read yet
exit_status: db 0xFF

stack_top:   dd __stack_top
heap_start:  dd __heap_start
rm_stack:    dd __rm_stack
rm_size:     dd __rm_stack_size
xfer:        dd __xfer

no386:  db 'QUARL needs a 386 or later processor.', 13, 10, '$'
inv86:  db 'QUARL cannot start while a memory manager (EMM386 and the like) or', 13, 10
        db 'Windows holds the processor in virtual 8086 mode.', 13, 10, '$'

; ---------------------------------------------------------------------------
section .text16 progbits alloc exec align=16
bits 16

dos_start16:
        cld
        mov ax, cs
        mov ds, ax
        mov [psp], es
        mov [base_seg], ax
        mov [rm_far_seg], ax
        ; An 8086 keeps flag bits 12-15 set, a 286 in real mode clear.
        pushf
        pop ax
        and ax, 0x0FFF
        push ax
        popf
        pushf
        pop ax
        and ax, 0xF000
        cmp ax, 0xF000
        je .no386
        mov ax, 0x7000
        push ax
        popf
        pushf
        pop ax
        test ax, 0x7000
        jnz .is386
.no386: mov dx, no386
        jmp fail16
.is386: smsw ax                   ; virtual 8086 mode: protected mode is taken
        test al, 1
        jz .real
        mov dx, inv86
        jmp fail16

.real:  movzx eax, word [base_seg]
        shl eax, 4
        mov [base_lin], eax
        mov eax, [rm_stack]
        shr eax, 4
        add ax, [base_seg]
        mov [rm_ss], ax
        mov eax, [xfer]
        shr eax, 4
        add ax, [base_seg]
        mov [xfer_seg], ax
        ; The heap: from the end of the program to the end of DOS's block.
        mov eax, [heap_start]
        mov [heap_lo], eax
        mov es, [psp]
        movzx eax, word [es:2]
        shl eax, 4
        sub eax, [base_lin]
        mov [heap_lo + 4], eax
        call xms_take
        ; Ctrl-C and Ctrl-Break: checked only at the console, and ignored there.
        mov ax, 0x3300
        int 0x21
        mov [old_break], dl
        mov ax, 0x3301
        xor dl, dl
        int 0x21
        mov ax, 0x2523
        mov dx, on_break
        int 0x21
        mov ax, 0x2524            ; a failing drive fails the call, no prompt
        mov dx, on_critical
        int 0x21
        ; The descriptors' bases.
        mov eax, [base_lin]
        mov bx, gdt + 0x08
        call set_base
        mov bx, gdt + 0x10
        call set_base
        mov bx, gdt + 0x18
        call set_base
        mov bx, gdt + 0x20
        call set_base
        add eax, __tls_tp
        mov bx, gdt + 0x28
        call set_base
        mov eax, [base_lin]
        add eax, gdt
        mov [gdtr + 2], eax
        mov eax, [base_lin]
        add eax, idt
        mov [idtr_pm + 2], eax
        cli
        lgdt [gdtr]
        lidt [idtr_pm]            ; filled before interrupts are let in
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword SEL_CODE32:pm_start

set_base:                         ; the descriptor at bx gets base eax
        mov [bx + 2], ax
        ror eax, 16
        mov [bx + 4], al
        mov [bx + 7], ah
        ror eax, 16
        ret

fail16: mov ah, 0x09
        int 0x21
        jmp exit16

; XMS: the largest free block, locked, with the A20 line enabled.
xms_take:
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        jne .none
        mov ax, 0x4310
        int 0x2F
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        mov ah, 0x08              ; largest free block, KB in ax
        call far [xms_entry]
        cmp ax, 64
        jb .none
        mov dx, ax
        mov si, ax
        mov ah, 0x09
        call far [xms_entry]
        cmp ax, 1
        jne .none
        mov [xms_handle], dx
        mov ah, 0x0C              ; lock: linear address in dx:bx
        call far [xms_entry]
        cmp ax, 1
        jne .free
        mov ah, 0x05              ; local enable A20
        push bx
        push dx
        call far [xms_entry]
        pop dx
        pop bx
        cmp ax, 1
        jne .unlock
        shl edx, 16
        mov dx, bx
        sub edx, [base_lin]
        mov [xms_lo], edx
        movzx eax, si
        shl eax, 10
        add eax, edx
        mov [xms_lo + 4], eax
        ret
.unlock: mov ah, 0x0D
        mov dx, [xms_handle]
        call far [xms_entry]
.free:  mov ah, 0x0A
        mov dx, [xms_handle]
        call far [xms_entry]
        mov word [xms_handle], 0
.none:  ret

; The end of every run: the XMS block given back, the break check as it was.
exit16: mov ax, cs
        mov ds, ax
        cmp word [xms_handle], 0
        je .plain
        mov ah, 0x06              ; local disable A20
        call far [xms_entry]
        mov ah, 0x0D
        mov dx, [xms_handle]
        call far [xms_entry]
        mov ah, 0x0A
        mov dx, [xms_handle]
        call far [xms_entry]
.plain: mov dl, [old_break]
        cmp dl, 0xFF
        je .leave
        mov ax, 0x3301
        int 0x21
.leave:
        mov ah, 0x4C
        mov al, [exit_status]
        int 0x21

on_break:                         ; int 23h: carry on as if no key was hit
        iret
on_critical:                      ; int 24h: fail the call
        mov al, 3
        iret

; --- down to real mode and back (entered from rm_call with interrupts off) --
to_real16:
        mov ax, SEL_DATA16        ; real-mode limits in every segment register
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov eax, cr0
        and al, 0xFE
        mov cr0, eax
        db 0xEA                   ; jmp far base_seg:in_real
        dw in_real
rm_far_seg: dw 0
in_real:
        mov ss, [cs:rm_ss]
        mov sp, [cs:rm_size]
        lidt [cs:idtr_rm]
        jmp word [cs:rm_action]

do_int:                           ; the call: registers in, int, registers out
        mov ax, cs
        mov ds, ax
        mov es, [rm_es]
        push word [rm_ds]
        mov eax, [rm_eax]
        mov ebx, [rm_ebx]
        mov ecx, [rm_ecx]
        mov edx, [rm_edx]
        mov esi, [rm_esi]
        mov edi, [rm_edi]
        mov ebp, [rm_ebp]
        pop ds
        sti
        db 0xCD                   ; int rm_int_no
rm_int_no: db 0x21
        cli
        pushf
        push ds
        push cs
        pop ds
        mov [rm_eax], eax
        mov [rm_ebx], ebx
        mov [rm_ecx], ecx
        mov [rm_edx], edx
        mov [rm_esi], esi
        mov [rm_edi], edi
        mov [rm_ebp], ebp
        mov [rm_es], es
        pop word [rm_ds]
        pop word [rm_flags]
        lidt [idtr_pm]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword SEL_CODE32:in_pm

do_exit: jmp exit16

; ---------------------------------------------------------------------------
section .text progbits alloc exec align=16
bits 32

pm_start:
        mov ax, SEL_DATA32
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov ss, ax
        mov esp, [stack_top]
        mov ax, SEL_TLS
        mov gs, ax
        mov edi, __bss_start      ; zeroes the bss, the stacks and the IDT among it
        mov ecx, __bss_end
        sub ecx, edi
        xor eax, eax
        rep stosb
        mov edi, idt              ; every vector to its stub, as an interrupt gate
        mov edx, isr_stubs
        mov ecx, 256
.gate:  mov eax, edx
        mov [edi], ax
        mov word [edi + 2], SEL_CODE32
        mov word [edi + 4], 0x8E00
        shr eax, 16
        mov [edi + 6], ax
        add edx, ISR_STUB_SIZE
        add edi, 8
        loop .gate
        mov esi, __tdata_start    ; the TLS block: its image, then zeroes (done)
        mov edi, __tls_area
        mov ecx, __tdata_size
        rep movsb
        mov dword [__tls_tp], __tls_tp   ; the thread pointer points at itself
        sti
        call quarl_dos_main       ; never returns
        push dword 0xFF
        call dos_exit

; void dos_int(int vector, DosRegisters* regs): the software interrupt in
; real mode with those registers; they come back as the call left them.
dos_int:
        push esi
        push edi
        pushfd
        cli                       ; a reflected interrupt must not find the registers half-set
        mov eax, [esp + 16]
        mov [rm_int_no], al
        mov esi, [esp + 20]
        mov edi, rm_regs
        mov ecx, RM_REGS_DWORDS
        rep movsd
        mov word [rm_action], do_int
        call rm_call
        mov esi, rm_regs
        mov edi, [esp + 20]
        mov ecx, RM_REGS_DWORDS
        rep movsd
        popfd
        pop edi
        pop esi
        ret

; void dos_exit(int status): leaves the program with that exit status.
dos_exit:
        cli
        mov eax, [esp + 4]
        mov [exit_status], al
        mov word [rm_action], do_exit
        call rm_call              ; does not come back

rm_call:                          ; with interrupts off
        pushad
        push ds
        push es
        push fs
        push gs
        mov [pm_esp], esp
        jmp SEL_CODE16:to_real16
in_pm:  mov ax, SEL_DATA32
        mov ds, ax
        mov ss, ax
        mov esp, [pm_esp]
        pop gs
        pop fs
        pop es
        pop ds
        popad
        ret

; --- interrupts and faults ---------------------------------------------------
; One stub per vector pushes its number. Vectors 8-15 are both the master
; PIC's interrupts and faults of the processor: the PIC's in-service bits
; tell them apart. The slave PIC's interrupts come at 70h-77h.
ISR_STUB_SIZE equ 10
align 16
isr_stubs:
%assign v 0
%rep 256
        push strict dword v
        jmp strict near isr_common
%assign v v + 1
%endrep

isr_common:
        cld
        pushad
        push ds
        push es
        push fs
        push gs
        mov eax, [esp + 48]       ; the vector
        cmp eax, 0x70
        jb .master
        cmp eax, 0x77
        jbe .irq
        jmp .fault
.master: cmp eax, 8
        jb .fault
        cmp eax, 15
        ja .fault
        mov ecx, eax
        mov al, 0x0B              ; read the in-service register
        out 0x20, al
        in al, 0x20
        sub ecx, 8
        bt eax, ecx
        jc .inirq
        cmp ecx, 7                ; 15 is no fault: a stray IRQ 7, not to be answered
        je .back
        jmp .fault
.inirq: add ecx, 8
        mov eax, ecx
.irq:   mov [rm_int_no], al
        mov ax, [base_seg]
        mov [rm_ds], ax
        mov [rm_es], ax
        mov word [rm_action], do_int
        call rm_call
        jmp .back
.fault: push esp                  ; the frame, for the trap to read and mend
        call quarl_dos_trap       ; returns only when the instruction was emulated
        add esp, 4
.back:  pop gs
        pop fs
        pop es
        pop ds
        popad
        add esp, 4
        iretd

; --- the C library's copies, as the processor does them best -----------------
memcpy:
        push esi
        push edi
        mov edi, [esp + 12]
        mov esi, [esp + 16]
        mov ecx, [esp + 20]
.forward:
        mov eax, edi
        mov edx, ecx
        shr ecx, 2
        rep movsd
        mov ecx, edx
        and ecx, 3
        rep movsb
        pop edi
        pop esi
        ret

memmove:
        push esi
        push edi
        mov edi, [esp + 12]
        mov esi, [esp + 16]
        mov ecx, [esp + 20]
        mov eax, edi
        sub eax, esi
        cmp eax, ecx
        jae memcpy.forward        ; the destination not inside the source: as memcpy
        lea esi, [esi + ecx - 1]  ; else from the end
        lea edi, [edi + ecx - 1]
        std
        rep movsb
        cld
        mov eax, [esp + 12]
        pop edi
        pop esi
        ret

memset:
        push edi
        mov edi, [esp + 8]
        movzx eax, byte [esp + 12]
        mov ecx, [esp + 16]
        imul eax, eax, 0x01010101
        mov edx, ecx
        shr ecx, 2
        rep stosd
        mov ecx, edx
        and ecx, 3
        rep stosb
        mov eax, [esp + 8]
        pop edi
        ret

section .bss nobits alloc write align=16
idt:    resb 256 * 8
