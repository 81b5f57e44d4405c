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
; Where a memory manager (EMM386, JEMMEX, QEMM) already holds the processor
; in virtual 8086 mode, it offers VCPI: then the switch both ways goes
; through the manager's entry, paging is on with page tables of the
; program's own (the first megabyte as the manager maps it, the memory taken
; from it and from XMS above), and every page is given back at the end.
; Everything else is the same on both ways.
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
SEL_TSS    equ 0x30
SEL_FLAT   equ 0x38
SEL_VCPI   equ 0x40                 ; the VCPI server's three descriptors

; Memory from a VCPI server and XMS is mapped from this linear address on,
; up to EXT_TABLES page tables of 4 MB each (kept in conventional memory).
EXT_LINEAR equ 0x40000000
EXT_TABLES equ 8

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
        dw 104 - 1, 0, 0x8900, 0x0000     ; the task state segment VCPI asks for
        dw 0xFFFF, 0, 0x9200, 0x00CF      ; data, 32-bit, 4 GB, based at 0
vcpi_gdt: dq 0, 0, 0                      ; filled by the server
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
xms_lo:     dd 0, 0       ; memory above 1 MB: start, end (offsets); 0, 0 without
memory_from: dd 0         ; what gave memory above 1 MB: bit 0 XMS, bit 1 VCPI
vcpi:       dd 0          ; 1: the switches and memory through VCPI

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
xms_phys:    dd 0          ; the XMS block's physical address
xms_most:    dw 0xFFFF     ; KB at most
emm_name:    db 'EMMXXXX0'
align 4
pic_master:  dd 0x08       ; where the interrupt controllers' lines arrive
pic_slave:   dd 0x70
vcpi_entry:  dd 0          ; the server's protected-mode entry: offset, selector
             dw SEL_VCPI
page_dir:    dd 0          ; linear address of the page directory; the first
                           ; table follows it, then the tables above 1 MB
xms_pages:   dd 0          ; pages of the XMS block mapped first, then
vcpi_pages:  dd 0          ; the server's pages
switch_lin:  dd 0          ; linear address of vcpi_switch
; What the server loads on the way up (int 67h, AX=DE0Ch).
vcpi_switch:
sw_cr3:      dd 0
sw_gdtr:     dd 0          ; linear addresses of the two pseudo-descriptors
sw_idtr:     dd 0
sw_ldtr:     dw 0
sw_tr:       dw SEL_TSS
sw_eip:      dd pm_start
sw_cs:       dw SEL_CODE32
align 4
tss:         times 102 db 0
             dw 104        ; no I/O permission map
old_break:   db 0xFF       ; 0xFF: not read yet
exit_status: db 0xFF

stack_top:   dd __stack_top
heap_start:  dd __heap_start
rm_stack:    dd __rm_stack
rm_size:     dd __rm_stack_size
xfer:        dd __xfer

no386:  db 'QUARL needs a 386 or later processor.', 13, 10, '$'
inv86:  db 'No VCPI in this DOS box: run quarl.exe on Windows, or QUARL.EXE on plain DOS.'
        db 13, 10, '$'
novcpi: db 'QUARL.EXE: the memory manager refused its VCPI calls.', 13, 10, '$'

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
.is386: call vcpi_detect
        smsw ax                   ; virtual 8086 mode: protected mode is taken
        test al, 1
        jz .real
        cmp byte [vcpi], 0
        jne .real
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
        cmp byte [vcpi], 0
        jne .vcpi
        call xms_take
        jmp .break
.vcpi:  call vcpi_setup
        mov dx, novcpi
        jc fail16
.break:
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
        mov bx, gdt + SEL_TLS
        call set_base
        mov eax, [base_lin]
        add eax, tss
        mov bx, gdt + SEL_TSS
        call set_base
        mov eax, [base_lin]
        add eax, gdt
        mov [gdtr + 2], eax
        mov eax, [base_lin]
        add eax, idt
        mov [idtr_pm + 2], eax
        cli
        cmp byte [vcpi], 0
        jne up_vcpi               ; the server's way up, with sw_eip at pm_start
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
        cmp ax, [xms_most]        ; no more than the page tables can map
        jbe .size
        mov ax, [xms_most]
.size:  cmp ax, 64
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
        mov [xms_phys], edx
        or byte [memory_from], 1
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

; VCPI, where int 67h leads to an EMS driver (whose device header, at
; offset 0Ah of the handler's segment, names EMMXXXX0): vcpi is 1 when its
; server answers.
vcpi_detect:
        push es
        xor ax, ax
        mov es, ax
        mov ax, [es:0x67 * 4 + 2]
        test ax, ax
        jz .none
        mov es, ax
        mov di, 0x0A
        mov si, emm_name
        mov cx, 8
        repe cmpsb
        jne .none
        mov ax, 0xDE00
        int 0x67
        test ah, ah
        jnz .none
        mov byte [vcpi], 1
.none:  pop es
        ret

; The way up through VCPI: the interrupt controllers' vectors, the page
; directory and tables (at the start of the conventional heap, which then
; begins after them), the first megabyte mapped as the server maps it, and
; above 1 MB as many of the server's free pages as the tables hold, then an
; XMS block for the room left, all at EXT_LINEAR. Carry set when the server
; refuses.
vcpi_setup:
        mov ax, 0xDE0A
        int 0x67
        test ah, ah
        jnz .pic_kept
        movzx ebx, bx
        mov [pic_master], ebx
        movzx ecx, cx
        mov [pic_slave], ecx
.pic_kept:
        mov ax, 0xDE03            ; the server's free pages in edx
        int 0x67
        test ah, ah
        jz .free_known
        xor edx, edx
.free_known:
        cmp edx, EXT_TABLES * 1024
        jbe .wanted
        mov edx, EXT_TABLES * 1024
.wanted:
        mov [vcpi_pages], edx
        mov eax, [heap_lo]
        add eax, [base_lin]
        add eax, 0xFFF
        and eax, ~0xFFF
        mov [page_dir], eax
        add eax, (EXT_TABLES + 2) * 4096
        sub eax, [base_lin]
        cmp eax, [heap_lo + 4]
        ja .fail
        mov [heap_lo], eax
        mov eax, [page_dir]
        shr eax, 4
        mov es, ax
        xor di, di
        xor eax, eax
        mov cx, (EXT_TABLES + 2) * 1024
        rep stosd
        mov ax, es                ; the first table, filled by the server
        add ax, 0x100
        mov es, ax
        xor di, di
        mov si, vcpi_gdt
        mov ax, 0xDE01
        int 0x67
        test ah, ah
        jnz .fail
        mov [vcpi_entry], ebx
        mov eax, [page_dir]       ; the directory
        shr eax, 4
        mov es, ax
        mov ecx, [page_dir]
        shr ecx, 12
        call physical
        jc .fail
        mov [sw_cr3], edx
        inc cx
        call physical
        jc .fail
        or dl, 7                  ; present, writable, user
        mov [es:0], edx
        mov bx, (EXT_LINEAR >> 22) * 4
        mov si, EXT_TABLES
.dir:   inc cx
        call physical
        jc .fail
        or dl, 7
        mov [es:bx], edx
        add bx, 4
        dec si
        jnz .dir
        mov ax, es                ; the tables above 1 MB, one entry after another
        add ax, 0x200
        mov es, ax
        xor di, di
        mov ecx, [vcpi_pages]
        mov dword [vcpi_pages], 0
.page:  jecxz .mapped
        push ecx
        mov ax, 0xDE04            ; a page, its physical address in edx
        int 0x67
        pop ecx
        test ah, ah
        jnz .mapped
        and dx, 0xF000
        or dl, 7
        mov [es:di], edx
        add di, 4
        inc dword [vcpi_pages]
        dec ecx
        jmp .page
.mapped:
        cmp dword [vcpi_pages], 0
        je .xms
        or byte [memory_from], 2
.xms:   ; Then an XMS block for the room left in the tables, in whole pages:
        ; its start rounded up, its end down.
        mov eax, EXT_TABLES * 1024
        sub eax, [vcpi_pages]
        shl eax, 2
        mov [xms_most], ax
        push es
        push di
        call xms_take
        pop di
        pop es
        mov edx, [xms_phys]
        mov eax, [xms_lo + 4]
        sub eax, [xms_lo]
        add eax, edx
        add edx, 0xFFF
        and edx, ~0xFFF
        sub eax, edx
        jae .xms_size
        xor eax, eax
.xms_size:
        shr eax, 12
        mov [xms_pages], eax
        mov ecx, eax
.xms_page:
        jecxz .extent
        mov eax, edx
        or al, 7
        mov [es:di], eax
        add di, 4
        add edx, 4096
        dec ecx
        jmp .xms_page
.extent:
        mov eax, [xms_pages]
        add eax, [vcpi_pages]
        shl eax, 12
        mov edx, EXT_LINEAR
        sub edx, [base_lin]
        test eax, eax
        jnz .above
        xor edx, edx
.above: mov [xms_lo], edx
        add eax, edx
        mov [xms_lo + 4], eax
        mov eax, [base_lin]
        lea edx, [eax + gdtr]
        mov [sw_gdtr], edx
        lea edx, [eax + idtr_pm]
        mov [sw_idtr], edx
        lea edx, [eax + vcpi_switch]
        mov [switch_lin], edx
        clc
        ret
.fail:  stc
        ret

physical:                         ; edx: the physical address of page cx below 1 MB
        push cx
        mov ax, 0xDE06
        int 0x67
        pop cx
        test ah, ah
        jnz .no
        and dx, 0xF000
        ret                       ; carry clear
.no:    stc
        ret

; Every page the server gave, back to it.
vcpi_give_back:
        cmp byte [vcpi], 0
        je .done
        mov ecx, [vcpi_pages]
        jecxz .done
        mov eax, [page_dir]
        shr eax, 4
        add ax, 0x200
        mov es, ax
        xor di, di
.page:  mov edx, [es:di]
        and dx, 0xF000
        push ecx
        mov ax, 0xDE05
        int 0x67
        pop ecx
        add di, 4
        dec ecx
        jnz .page
        mov dword [vcpi_pages], 0
.done:  ret

; The end of every run: the server's pages and the XMS block given back, the
; break check as it was.
exit16: mov ax, cs
        mov ds, ax
        call vcpi_give_back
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
in_v86:                           ; the VCPI server sets the stack itself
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
        cmp byte [vcpi], 0
        jne .vcpi
        lidt [idtr_pm]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword SEL_CODE32:in_pm
.vcpi:  mov dword [sw_eip], in_pm
up_vcpi:                          ; with ds = cs and interrupts off
        and byte [gdt + SEL_TSS + 5], 0xFD   ; the server loads the task register: not busy
        mov esi, [switch_lin]
        mov ax, 0xDE0C
        int 0x67                  ; goes on at sw_eip in protected mode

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
        cmp byte [vcpi], 0
        jne .vcpi
        jmp SEL_CODE16:to_real16
.vcpi:  ; The server's way down: on a stack it reads at linear addresses,
        ; the registers that virtual 8086 mode starts with, then its entry.
        mov ebx, [base_lin]
        movzx eax, word [base_seg]
        movzx edx, word [rm_ss]
        mov ecx, [rm_size]
        mov si, SEL_FLAT
        add esp, ebx
        mov ss, si
        push eax                  ; gs
        push eax                  ; fs
        push eax                  ; ds
        push eax                  ; es
        push edx                  ; ss
        push ecx                  ; esp
        push dword 0              ; eflags: the server's own
        push eax                  ; cs
        push dword in_v86         ; eip
        mov ds, si
        mov ax, 0xDE0C
        call far [ebx + vcpi_entry]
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
; One stub per vector pushes its number. The master PIC's interrupts come at
; 8-15 (or where a VCPI server has moved them), where they share the vectors
; with faults of the processor: the PIC's in-service bits tell them apart.
; The slave PIC's come at 70h-77h (or the server's). Each goes on to its
; real-mode vector.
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
        mov ecx, eax
        sub ecx, [pic_slave]
        cmp ecx, 8
        jb .slave
        mov ecx, eax
        sub ecx, [pic_master]
        cmp ecx, 8
        jae .fault
        cmp eax, 0x20             ; above the processor's own vectors: surely a line
        jae .master
        mov al, 0x0B              ; read the in-service register
        out 0x20, al
        in al, 0x20
        bt eax, ecx
        jc .master
        cmp ecx, 7                ; no fault: a stray IRQ 7, not to be answered
        je .back
        jmp .fault
.slave: lea eax, [ecx + 0x70]
        jmp .irq
.master: lea eax, [ecx + 8]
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
