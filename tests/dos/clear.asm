; CLEAR.COM, for the DOS tests: clears the text screen and puts the cursor
; at its top left through the BIOS's scroll, without the mode set that the
; shell's CLS makes (which DOSBox-X under node does not always survive).
; nasm -f bin -o CLEAR.COM clear.asm
        org 0x100
        mov ax, 0x0600          ; scroll the whole window: blank it
        mov bh, 0x07
        xor cx, cx
        mov dx, 0x184F
        int 0x10
        mov ah, 0x0F            ; the active page in bh
        int 0x10
        mov ah, 0x02
        xor dx, dx
        int 0x10
        mov ax, 0x4C00
        int 0x21
