; SCRDUMP.COM, for the DOS tests: writes what the screen shows into
; SCREEN.BIN: the 25 x 80 cells of the text page (a character and its
; attribute each, 4000 bytes), then the cursor's row and column (from 0).
; nasm -f bin -o SCRDUMP.COM scrdump.asm
        org 0x100
        mov ah, 0x0F            ; the active page in bh
        int 0x10
        mov ah, 0x03            ; its cursor: dh row, dl column
        int 0x10
        mov [cursor], dh
        mov [cursor + 1], dl
        mov ah, 0x3C            ; create SCREEN.BIN
        xor cx, cx
        mov dx, name
        int 0x21
        jc .fail
        mov bx, ax
        push ds
        mov ax, 0xB800
        mov ds, ax
        xor dx, dx
        mov cx, 4000
        mov ah, 0x40
        int 0x21
        pop ds
        mov ah, 0x40
        mov cx, 2
        mov dx, cursor
        int 0x21
        mov ah, 0x3E
        int 0x21
        mov ax, 0x4C00
        int 0x21
.fail:  mov ax, 0x4C01
        int 0x21
name:   db 'SCREEN.BIN', 0
cursor: db 0, 0
