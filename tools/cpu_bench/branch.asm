; Data-dependent branches: a checksum over 32 KB of pseudo-random bytes whose low bit picks one
; of two arms, as a memory test's compare-and-report loop does; each arm is taken about half
; the time. 300 passes of 32768 elements, 8 instructions each. DX:AX = 0 at the end.
        bits 16
        org 0
        mov ax, 2000h
        mov ds, ax
        xor si, si
        mov cx, 32768
        mov bx, 1                   ; xorshift state: fill the buffer
fill:   mov ax, bx
        shl ax, 1
        xor ax, bx
        mov bx, ax
        shr ax, 1
        xor bx, ax
        mov [si], bl
        inc si
        loop fill
        mov di, 300                 ; passes
pass:   xor si, si
        mov cx, 32768
        xor ah, ah
inner:  mov al, [si]
        inc si
        test al, 1
        jz even
        add dx, ax                  ; odd bytes
        jmp next
even:   add bx, ax                  ; even bytes
next:   dec cx
        jnz inner
        dec di
        jnz pass
        xor ax, ax
        xor dx, dx
        hlt
