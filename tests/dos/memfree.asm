; MEMFREE.COM, for the DOS tests: writes on standard output the memory that
; DOS and the memory managers have free, one line each, as MEM would show
; it: the largest block of conventional memory, XMS (free and largest
; block), EMS pages and VCPI pages, "none" for a manager that is not there.
; Two runs of it around other programs tell whether they gave back all
; they took.
; nasm -f bin -o MEMFREE.COM memfree.asm
        org 0x100
        ; A .COM program owns all of DOS's memory: first give back all but
        ; its own 64 KB, so that the largest free block is DOS's.
        mov ah, 0x4A
        mov bx, 0x1000
        int 0x21
        mov dx, t_conv
        call text
        mov ah, 0x48
        mov bx, 0xFFFF
        int 0x21
        movzx eax, bx
        shl eax, 4
        call number
        mov dx, t_bytes
        call text

        mov dx, t_xms
        call text
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        jne .no_xms
        mov ax, 0x4310
        int 0x2F
        mov [xms], bx
        mov [xms + 2], es
        mov ah, 0x08
        call far [xms]
        push ax
        movzx eax, dx
        call number
        mov dx, t_kb_largest
        call text
        pop ax
        movzx eax, ax
        call number
        mov dx, t_kb
        call text
        jmp .ems
.no_xms:
        mov dx, t_none
        call text

.ems:   mov dx, t_ems
        call text
        xor ax, ax
        mov es, ax
        mov ax, [es:0x67 * 4 + 2]
        test ax, ax
        jz .no_ems
        mov es, ax
        mov di, 0x0A
        mov si, emm_name
        mov cx, 8
        repe cmpsb
        jne .no_ems
        mov ah, 0x42
        int 0x67
        test ah, ah
        jnz .no_ems
        movzx eax, bx
        call number
        mov dx, t_pages
        call text
        mov dx, t_vcpi
        call text
        mov ax, 0xDE00
        int 0x67
        test ah, ah
        jnz .no_vcpi
        mov ax, 0xDE03
        int 0x67
        mov eax, edx
        call number
        mov dx, t_pages
        call text
        jmp .end
.no_ems:
        mov dx, t_none
        call text
        mov dx, t_vcpi
        call text
.no_vcpi:
        mov dx, t_none
        call text
.end:   mov ax, 0x4C00
        int 0x21

text:                           ; the $-ended text at dx
        mov ah, 0x09
        int 0x21
        ret

number:                         ; eax in decimal
        mov ebx, 10
        mov di, digits_end
.digit: xor edx, edx
        div ebx
        add dl, '0'
        dec di
        mov [di], dl
        test eax, eax
        jnz .digit
        mov dx, di
        jmp text

xms:          dd 0
emm_name:     db 'EMMXXXX0'
t_conv:       db 'conventional: $'
t_bytes:      db ' bytes in the largest block', 13, 10, '$'
t_xms:        db 'XMS: $'
t_kb_largest: db ' KB free, largest block $'
t_kb:         db ' KB', 13, 10, '$'
t_ems:        db 'EMS: $'
t_vcpi:       db 'VCPI: $'
t_pages:      db ' pages free', 13, 10, '$'
t_none:       db 'none', 13, 10, '$'
digits:       times 10 db 0
digits_end:   db '$'
