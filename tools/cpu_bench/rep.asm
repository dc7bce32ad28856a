; REP string moves: 1000 rounds of copying a 32 KB block between segments 2000h and 3000h with
; REP MOVSB, then back with REP MOVSW. Ends with DX:AX = the number of elements moved.
        bits 16
        org 0
        mov ax, 2000h
        mov ds, ax
        mov ax, 3000h
        mov es, ax
        cld
        mov bx, 1000
round:  xor si, si
        xor di, di
        mov cx, 32768
        rep movsb                   ; 2000:0 -> 3000:0, bytes
        push ds
        push es
        pop ds
        pop es
        xor si, si
        xor di, di
        mov cx, 16384
        rep movsw                   ; and back, words
        push ds
        push es
        pop ds
        pop es
        dec bx
        jnz round
        mov ax, 0A800h              ; 1000 * (32768 + 16384) = 49152000 = 02EE.A800h
        mov dx, 02EEh
        hlt
